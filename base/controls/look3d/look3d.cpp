/*
 * Gives dialogs and their controls drawn borders, drop shadows and check glyphs by replacing their
 * window procedures. KVC_Initialize makes the shared pens, brushes and glyph records;
 * KVC_SubClassMain3D then takes over a parent and KVC_SubClass3D its controls. What belongs to one
 * window lives in window properties: the procedure replaced, a word with border code and control
 * kind, and the parent's shadow region. Messages pass through the new procedures to the stored
 * ones, with drawing added before or after. When a shadowed control moves, the parent's region is
 * dropped and built again at the next paint.
 */
#include "base/controls/look3d/look3d.h"

#include <algorithm>
#include <string>

#include <memory>

#include "base/image/osimage.h"
#include "base/install/install.h"
#include "base/render/ctldata.h"
#include "base/render/drawservice.h"
#include "platform/gdi/icons.h"
#include "platform/kernel/kernel.h"
#include "base/os/os.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/text/text.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/paint.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

constexpr const char16_t* kMainProc = u"MAINPROC3D";
constexpr const char16_t* kShadow = u"SHADOW3D";
constexpr const char16_t* kBorder = u"BORDER3D";
constexpr const char16_t* kWndProc = u"WNDPROC3D";

// Kinds are multiples of 16 because they share one property word with the border code in the low
// four bits: a button with border 6 is stored as 64 + 6 = 0x46.
constexpr std::int32_t kKindEdit = 16, kKindList = 32, kKindCombo = 48, kKindButton = 64, kKindOther = 80,
                       kKindComboList = 96;

std::int32_t g_uses = 0;
kvp::HBRUSH g_brushes[3] = {};  // face, frame, highlight
kvp::HPEN g_pens[4] = {};       // face, frame, highlight, shadow
KVC_ENABLEMODELESSPROC g_enableModeless = nullptr;

// Overwrites the handles without freeing them, so existing objects must go through delete_objects
// first. The array order is relied on by KVC_Get3DPen and by the users of g_brushes[0].
void make_objects() {
  const int brushColours[3] = {kvp::COLOR_BTNFACE, kvp::COLOR_WINDOWFRAME, kvp::COLOR_BTNHIGHLIGHT};
  for (int i = 0; i < 3; ++i) g_brushes[i] = gdi::create_solid_brush(gdi::get_sys_color(brushColours[i]));
  const int penColours[4] = {kvp::COLOR_BTNFACE, kvp::COLOR_WINDOWFRAME, kvp::COLOR_BTNHIGHLIGHT, kvp::COLOR_BTNSHADOW};
  for (int i = 0; i < 4; ++i) g_pens[i] = gdi::create_pen(kvp::PS_SOLID, 1, gdi::get_sys_color(penColours[i]));
}
// Handles are set back to null because other code tests g_brushes[0] to learn whether the objects
// exist, and falls back to system brushes if not.
void delete_objects() {
  for (auto& b : g_brushes) {
    if (b) gdi::delete_object(b);
    b = nullptr;
  }
  for (auto& p : g_pens) {
    if (p) gdi::delete_object(p);
    p = nullptr;
  }
}

// A window without the property reads as 0, which means border code 0 and no kind.
std::uint32_t border_word(kvp::HWND w) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(usr::get_prop(w, kBorder)));
}
void set_border_word(kvp::HWND w, std::uint32_t v) {
  usr::set_prop(w, kBorder, reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)));
}
std::int32_t code_of(kvp::HWND w) { return static_cast<std::int32_t>(border_word(w) & 0xF); }
std::int32_t kind_of(kvp::HWND w) { return static_cast<std::int32_t>(border_word(w) & 0xF0); }

std::u16string lower_class(kvp::HWND w) {
  std::u16string s = usr::get_class_name(w);
  for (char16_t& c : s) c = kvp::text::char_lower(c);
  return s;
}

// ---- Shadows ----------------------------------------------------------------------------

// The two 4-pixel strips a shadow-box child casts, in its parent's client coordinates.
bool strips_of(kvp::HWND child, gdi::Rect* right, gdi::Rect* below) {
  // A shadow falls 4 pixels right and down. A control at (10,10)-(110,30) gives the strip
  // (14,30)-(114,34) below and (110,14)-(114,34) at the right; they share the corner, which does
  // no harm once they are united in one region.
  kvp::HWND parent = usr::get_parent(child);
  if (!parent) return false;
  gdi::Rect r{};
  usr::get_window_rect(child, &r);
  usr::Point a{r.left, r.top}, b{r.right, r.bottom};
  usr::screen_to_client(parent, &a);
  usr::screen_to_client(parent, &b);
  // A combo box casts its shadow from the selection field and not from the bottom of its window:
  // the field is the item height plus 6, so 22 pixels for an item height of 16.
  if (kind_of(child) == kKindCombo) {
    const auto item = static_cast<std::int32_t>(usr::send_message(child, kvp::CB_GETITEMHEIGHT, static_cast<kvp::WPARAM>(-1), 0));
    b.y = a.y + item + 6;
  }
  *below = {a.x + 4, b.y, b.x + 4, b.y + 4};
  *right = {b.x, a.y + 4, b.x + 4, b.y + 4};
  return true;
}

// The shadow property has three meanings: 1 says the region must be computed, null says it was
// computed and nothing casts a shadow, and any other value is a region handle owned by the
// property.
kvp::HRGN shadow_region(kvp::HWND parent) {
  void* v = usr::get_prop(parent, kShadow);
  const auto p = reinterpret_cast<std::uintptr_t>(v);
  if (p == 0 || p == 1) return nullptr;
  return static_cast<kvp::HRGN>(v);
}

// Frees the region and leaves the marker 1, so the next recompute_shadow builds a new one. Call it
// for parents taken over by KVC_SubClassMain3D, whose WM_NCDESTROY handling removes the property
// again.
void forget_shadow(kvp::HWND parent) {
  if (kvp::HRGN r = shadow_region(parent)) gdi::delete_object(r);
  usr::set_prop(parent, kShadow, reinterpret_cast<void*>(std::uintptr_t{1}));
}

// Does its work just when the marker 1 is set; otherwise the stored result, including "no shadow",
// is kept and repeated paints cost nothing.
void recompute_shadow(kvp::HWND parent) {
  if (reinterpret_cast<std::uintptr_t>(usr::get_prop(parent, kShadow)) != 1) return;
  kvp::HRGN region = nullptr;
  for (kvp::HWND c = usr::get_window(parent, kvp::GW_CHILD); c; c = usr::get_window(c, kvp::GW_HWNDNEXT)) {
    const std::int32_t kind = kind_of(c);
    // Border code 1 is the shadow box. Plain buttons and the lists of combo boxes cast no shadow
    // even with that code.
    if (code_of(c) != 1 || !(kind == kKindEdit || kind == kKindList || kind == kKindCombo || kind == kKindOther)) continue;
    // Tests the control's own visible bit, so the region can be built while the parent itself is
    // still hidden.
    if (!(static_cast<std::uint32_t>(usr::get_window_long(c, kvp::GWL_STYLE)) & kvp::WS_VISIBLE)) continue;
    gdi::Rect a{}, b{};
    if (!strips_of(c, &a, &b)) continue;
    // Created at the first strip found; without any, region stays null and the property records
    // that there is no shadow.
    if (!region) region = gdi::create_rect_rgn(0, 0, 0, 0);
    for (const gdi::Rect& s : {a, b}) {
      kvp::HRGN strip = gdi::create_rect_rgn(s.left, s.top, s.right, s.bottom);
      gdi::combine_rgn(region, region, strip, kvp::RGN_OR);
      gdi::delete_object(strip);
    }
  }
  usr::set_prop(parent, kShadow, region);
}

// A shadow-box control moved or changed: its strips are painted again.
void clear_shadow(kvp::HWND child) {
  // Works from the control's present position, so a move needs one call before it for the old
  // strips and one after it for the new ones. Parents that were not taken over draw no shadows and
  // are left alone.
  kvp::HWND parent = usr::get_parent(child);
  if (!parent || !usr::get_prop(parent, kMainProc)) return;
  gdi::Rect a{}, b{};
  if (strips_of(child, &a, &b)) {
    usr::invalidate_rect(parent, &a, true);
    usr::invalidate_rect(parent, &b, true);
  }
  forget_shadow(parent);
}

void frame_changed(kvp::HWND w, bool withSize) {
  // SWP_FRAMECHANGED makes the window work out its frame again after a style change. SWP_NOREDRAW
  // holds back painting, which the callers ask for themselves right afterwards. With withSize the
  // present size is sent along instead of SWP_NOSIZE.
  std::uint32_t flags = kvp::SWP_NOMOVE | kvp::SWP_NOZORDER | kvp::SWP_NOREDRAW | kvp::SWP_NOACTIVATE | kvp::SWP_FRAMECHANGED;
  gdi::Rect r{};
  usr::get_window_rect(w, &r);
  if (!withSize) flags |= kvp::SWP_NOSIZE;
  usr::set_window_pos(w, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, flags);
}

// Finds the procedure to pass messages on to. Without a stored one, the system class's own
// procedure is looked up and stored, so later messages skip the search; without a class name the
// result may be null.
kvp::WNDPROC previous_of(kvp::HWND w, const char16_t* systemClass) {
  auto p = reinterpret_cast<kvp::WNDPROC>(usr::get_prop(w, kWndProc));
  if (p || !systemClass) return p;
  usr::WindowClass wc{};
  if (usr::get_class_info(nullptr, systemClass, &wc)) {
    usr::set_prop(w, kWndProc, reinterpret_cast<void*>(wc.proc));
    return wc.proc;
  }
  return nullptr;
}

void raised_edge(kvp::HWND w) {
  kvp::HDC dc = gdi::get_window_dc(w);
  gdi::Rect r{};
  usr::get_window_rect(w, &r);
  // A window DC has its origin at the window's top left corner, so the screen rectangle is moved
  // to start at 0,0.
  gdi::Rect local{0, 0, r.right - r.left, r.bottom - r.top};
  osDrawEdge3D(dc, &local, gdi::EDGE_RAISED, gdi::BF_RECT | gdi::BF_SOFT);
  gdi::release_dc(w, dc);
}

// What every control procedure shares.
kvp::LRESULT control_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp, const char16_t* systemClass,
                          bool shadowAware) {
  kvp::WNDPROC previous = previous_of(w, systemClass);
  if (!previous) return 0;
  // WM_WINDOWPOSCHANGING arrives before the window moves, so at this point the strips of the old
  // place can still be worked out and invalidated.
  if (shadowAware && code_of(w) == 1 &&
      (m == kvp::WM_MOVE || m == kvp::WM_WINDOWPOSCHANGING || m == kvp::WM_WINDOWPOSCHANGED)) {
    clear_shadow(w);
  }
  const kvp::LRESULT r = usr::call_window_proc(previous, w, m, wp, lp);
  // The properties go after the call, since the previous procedure had to be found through them,
  // and WM_NCDESTROY is the last message a window gets.
  if (m == kvp::WM_NCDESTROY) {
    usr::remove_prop(w, kWndProc);
    usr::remove_prop(w, kBorder);
  } else if (m == kvp::WM_NCPAINT && code_of(w) == 6) {
    // Drawn after the previous procedure has painted the frame, which would otherwise cover the
    // edge.
    raised_edge(w);
  } else if (shadowAware && code_of(w) == 1 && (m == kvp::WM_MOVE || m == kvp::WM_WINDOWPOSCHANGED)) {
    clear_shadow(w);  // the new place
  }
  return r;
}

// ---- Glyphs ----------------------------------------------------------------------------------

// The glyphs are the library's 13 x 13 bitmaps 20 to 27, read as palette
// classes: each pixel is the nearest of the 16 standard colours (smallest
// sum of channel differences, the lower index on a tie), in the order
// black, maroon, green, olive, navy, purple, teal, grey, silver, red, lime,
// yellow, blue, fuchsia, aqua, white. Drawing gives the classes colours:
// K black, M maroon (the surroundings), G grey, L silver, R red (the mark),
// Y yellow and W white (the checkered interior), H aqua.
constexpr std::uint8_t kK = 0, kM = 1, kG = 7, kL = 8, kR = 9, kY = 11, kH = 14, kW = 15;
// Indexed by the class numbers above; the order also decides ties in nearest_class.
const kvp::COLORREF kStandard[16] = {
    kvp::rgb(0, 0, 0),       kvp::rgb(128, 0, 0),   kvp::rgb(0, 128, 0),   kvp::rgb(128, 128, 0),
    kvp::rgb(0, 0, 128),     kvp::rgb(128, 0, 128), kvp::rgb(0, 128, 128), kvp::rgb(128, 128, 128),
    kvp::rgb(192, 192, 192), kvp::rgb(255, 0, 0),   kvp::rgb(0, 255, 0),   kvp::rgb(255, 255, 0),
    kvp::rgb(0, 0, 255),     kvp::rgb(255, 0, 255), kvp::rgb(0, 255, 255), kvp::rgb(255, 255, 255)};

struct Glyph {
  std::uint8_t cls[13][13];
};

std::uint8_t nearest_class(std::uint32_t px) {
  const int r = static_cast<int>((px >> 16) & 0xFF), g = static_cast<int>((px >> 8) & 0xFF), b = static_cast<int>(px & 0xFF);
  // The largest possible distance is 3 x 255 = 765, so 768 lets the first colour win at once. The
  // strict comparison keeps the lower index on a tie: 0x404040 is 192 away from black and from
  // grey, and becomes black.
  int best = 768, at = 0;
  for (int i = 0; i < 16; ++i) {
    const int d = std::abs(r - kvp::get_r(kStandard[i])) + std::abs(g - kvp::get_g(kStandard[i])) +
                  std::abs(b - kvp::get_b(kStandard[i]));
    if (d < best) best = d, at = i;
  }
  return static_cast<std::uint8_t>(at);
}

// One of the library's glyph bitmaps as classes; false when it is missing.
bool read_glyph(std::uint32_t id, Glyph* out) {
  static const int anchor = 0;
  // The address of a static variable leads to the module that holds this code, so the bitmaps are
  // taken from the library and not from the program that loaded it.
  kvp::HBITMAP b = gdi::load_bitmap(kvp::kernel::module_of(&anchor),
                                    reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(id)));
  if (!b) return false;
  gdi::Pixels p;
  // A bitmap of another size is refused and leaves out untouched, because the loops below rely on
  // 13 x 13.
  const bool ok = gdi::read_bitmap_pixels(b, &p) && p.width == 13 && p.height == 13;
  if (ok) {
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 13; ++x) out->cls[y][x] = nearest_class(p.at(x, y));
  }
  gdi::delete_object(b);
  return ok;
}

// The records of the painter, read at the first start: sunken and raised
// check boxes and radio buttons (the new look's tick marks).
enum { kSunkenCheck, kRaisedCheck, kSunkenRadio, kRaisedRadio, kRecords };
Glyph g_records[kRecords];
bool g_recordsRead = false;
void read_records() {
  // In the order of the enumeration above, which indexes g_records.
  const std::uint32_t ids[kRecords] = {25, 22, 23, 24};
  bool ok = true;
  // read_glyph stands before the && so that each glyph is tried even after one has failed. A
  // single failure still clears g_recordsRead, and paint_check then draws no classic glyph at all.
  for (int i = 0; i < kRecords; ++i) ok = read_glyph(ids[i], &g_records[i]) && ok;
  g_recordsRead = ok;
}

// The standard maroon of class kM; GetCheckBitmap fills the surroundings of its glyphs with it.
constexpr kvp::COLORREF kTransparent = kvp::rgb(128, 0, 0);

// Frame classes follow the system colours, while the surroundings, the mark and the two interior
// classes depend on the button's state and come from the caller. Classes without a case keep their
// standard colour.
kvp::COLORREF class_colour(std::uint8_t c, kvp::COLORREF m, kvp::COLORREF r, kvp::COLORREF y, kvp::COLORREF w) {
  switch (c) {
    case kK:
      return gdi::get_sys_color(kvp::COLOR_3DDKSHADOW);
    case kG:
      return gdi::get_sys_color(kvp::COLOR_BTNSHADOW);
    case kL:
      return gdi::get_sys_color(kvp::COLOR_3DLIGHT);
    case kH:
      return gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT);
    case kR:
      return r;
    case kY:
      return y;
    case kW:
      return w;
    case kM:
      return m;
    default:
      return kStandard[c & 15];
  }
}

// Writes all 169 pixels, surroundings included, so m has to match the background behind the glyph.
void draw_design(kvp::HDC dc, const Glyph& design, std::int32_t x0, std::int32_t y0, kvp::COLORREF m,
                 kvp::COLORREF r, kvp::COLORREF y, kvp::COLORREF w) {
  for (int row = 0; row < 13; ++row)
    for (int x = 0; x < 13; ++x) gdi::set_pixel_v(dc, x0 + x, y0 + row, class_colour(design.cls[row][x], m, r, y, w));
}

// The check box and radio button styles: 2 to 6 and the automatic radio button 9. Type 7, the
// group box, is handled apart.
bool check_type(std::uint32_t type) { return (type >= 2 && type <= 6) || type == 9; }

constexpr std::uint32_t kBsRight = 0x0200;

// ---- Themed drawing ---------------------------------------------------------------------------

// "UseVer5Control" of section "kv", read once: -1 until then.
std::int32_t g_useVer5 = -1;

// The process-wide helpers: one for the theme test, one for group boxes.
KVXPThemeHelp& theme_helper(int which) {
  // Each helper is made at its first use and kept until the process ends.
  static std::unique_ptr<KVXPThemeHelp> helpers[2];
  if (!helpers[which]) helpers[which] = std::make_unique<KVXPThemeHelp>();
  return *helpers[which];
}

bool themed_drawing() {
  // Only a setting of 0 lets themes draw. Both a nonzero setting and the unread value -1 refuse,
  // so KVC_ButtonProc3D reads the setting before it asks here.
  if (g_useVer5 != 0) return false;
  if (!kvshared::os::process_values().version51) return false;
  theme_helper(0);
  return KVXPThemeHelp::IsXpThemeSupported() == 1;
}

std::uint32_t style_of(kvp::HWND w) { return static_cast<std::uint32_t>(usr::get_window_long(w, kvp::GWL_STYLE)); }

// Themed for this message: themed drawing, border 5 and enabled.
bool themed_for(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp) {
  // WM_ENABLE brings the state in wParam; for other messages the style bit tells. A disabled
  // button is not themed here, and with border 5 it is left to the system button.
  const bool enabled = m == kvp::WM_ENABLE ? wp != 0 : (style_of(w) & kvp::WS_DISABLED) == 0;
  return code_of(w) == 5 && enabled && themed_drawing();
}

const CTLDATA* control_record(kvp::HWND w) { return static_cast<const CTLDATA*>(usr::get_prop(w, kCtlDataProperty)); }

// Besides fetching the brush, the message lets the parent set colours in the DC; paint_check later
// uses that background colour round the classic glyph.
kvp::HBRUSH parent_brush_or_null(kvp::HWND w, kvp::HDC dc) {
  kvp::HWND parent = usr::get_parent(w);
  return parent ? reinterpret_cast<kvp::HBRUSH>(usr::send_message(parent, kvp::WM_CTLCOLORBTN,
                                                                  reinterpret_cast<kvp::WPARAM>(dc),
                                                                  reinterpret_cast<kvp::LPARAM>(w)))
                : nullptr;
}
kvp::HBRUSH parent_brush(kvp::HWND w, kvp::HDC dc) {
  kvp::HBRUSH b = parent_brush_or_null(w, dc);
  return b ? b : gdi::get_sys_color_brush(kvp::COLOR_BTNFACE);
}

std::u16string button_text(kvp::HWND w) { return usr::get_window_text(w).substr(0, 260); }

// Text in a rectangle; disabled text is grey, embossed (a highlight copy one
// pixel right and down first) when asked.
void draw_button_text(kvp::HDC dc, const std::u16string& text, gdi::Rect r, std::uint32_t format, bool disabled,
                      bool emboss, kvp::COLORREF colour) {
  // With a transparent background the grey text does not wipe out the highlight copy drawn under
  // it.
  gdi::set_bk_mode(dc, kvp::TRANSPARENT);
  if (disabled) {
    if (emboss) {
      gdi::Rect off{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
      gdi::set_text_color(dc, gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT));
      gdi::draw_text(dc, text.c_str(), -1, &off, format);
    }
    gdi::set_text_color(dc, gdi::get_sys_color(kvp::COLOR_BTNSHADOW));
  } else {
    gdi::set_text_color(dc, colour);
  }
  gdi::draw_text(dc, text.c_str(), -1, &r, format);
}

// The themed glyph: the window layer's service, else one made for this paint.
// False when no theme is open for it (the caller paints the classic glyph).
bool themed_glyph(kvp::HWND w, kvp::HDC dc, bool radio, bool checked, bool third, std::int32_t x,
                  const gdi::Rect& client) {
  // A service from the control's record is borrowed; one made here belongs to temporary and ends
  // with this call.
  CCTRL_DrawService* kept = nullptr;
  if (const CTLDATA* d = control_record(w)) kept = d->drawService;
  std::unique_ptr<CCTRL_DrawService> temporary;
  if (!kept) {
    if (radio) {
      temporary = std::make_unique<CCTRL_DrawService_RadioButton>(w);
    } else {
      temporary = std::make_unique<CCTRL_DrawService_CheckBox>(w);
    }
    kept = temporary.get();
  }
  if (!static_cast<void*>(*kept)) return false;
  const int offset = kept->IsMousePressed() ? 2 : kept->IsMouseHovering() ? 1 : 0;
  // Each check state has a run of numbers: 1 for clear, 5 for checked, 9 for the third state, plus
  // 1 under the mouse or 2 when pressed. A checked, pressed box is 5 + 2 = 7. Radio buttons have
  // no third state.
  const int state = (checked ? 5 : third && !radio ? 9 : 1) + offset;
  gdi::Size size{13, 13};
  // The kept service may be of another type than the button now needs; the cast then gives null
  // and the size stays 13 x 13.
  if (radio) {
    if (auto* r = dynamic_cast<CCTRL_DrawService_RadioButton*>(kept)) r->GetRadioButtonSize(dc, state, &size);
  } else if (auto* c = dynamic_cast<CCTRL_DrawService_CheckBox*>(kept)) {
    c->GetCheckBoxSize(dc, state, &size);
  }
  // Centred in height: a 13-pixel glyph in a 20-pixel client starts at 7 / 2 = 3.
  const std::int32_t y = client.top + (client.bottom - client.top - size.cy) / 2;
  const gdi::Rect r{x, y, x + size.cx, y + size.cy};
  kept->DrawCtrlBackground(dc, state, &r);
  return true;
}

// Check boxes and radio buttons: the glyph, the text and the focus.
void paint_check(kvp::HWND w, bool fromPaint, bool glyph, bool text, bool themed) {
  // Unless this button holds the mouse capture, glyph and text are both painted whatever the
  // caller asked for; a partial repaint happens just while the button is being tracked.
  if (kvp::usr::get_capture() != w) glyph = text = true;
  usr::PaintStruct ps{};
  kvp::HDC dc = fromPaint ? usr::begin_paint(w, &ps) : gdi::get_dc(w);
  if (!dc) return;
  const std::uint32_t style = style_of(w);
  const std::uint32_t type = style & 0xF;
  gdi::Rect client{};
  usr::get_client_rect(w, &client);
  // Must come before the glyph is drawn, because the parent's answer also sets the DC's background
  // colour used for the glyph's surroundings.
  kvp::HBRUSH given = parent_brush_or_null(w, dc);
  kvp::HBRUSH brush = given ? given : gdi::get_sys_color_brush(kvp::COLOR_BTNFACE);
  // The background is filled when an erase is pending or both parts are drawn again; a partial
  // repaint must not wipe the part it leaves out.
  if ((fromPaint && ps.fErase) || (glyph && text)) gdi::fill_rect(dc, &client, brush);
  const auto state = static_cast<std::uint32_t>(usr::send_message(w, kvp::BM_GETSTATE, 0, 0));
  const bool checked = (state & 3) == kvp::BST_CHECKED, third = (state & 3) == kvp::BST_INDETERMINATE;
  const bool pushed = (state & kvp::BST_PUSHED) != 0;
  const bool radio = type == 4 || type == 9;
  const bool leftText = (style & kvp::BS_LEFTTEXT) != 0, right = (style & kBsRight) != 0;
  // The glyph stands at the left, or for BS_LEFTTEXT takes the last 13 pixels at the right.
  const std::int32_t gx = leftText ? client.right - 13 : client.left;
  if (glyph) {
    // Themes are tried first; when no theme is open, themed_glyph returns false and the classic
    // glyph is drawn instead.
    if (!themed || !themed_glyph(w, dc, radio, checked, third, gx, client)) {
      const bool raised = code_of(w) == 6;
      const Glyph& design = g_records[radio ? (raised ? kRaisedRadio : kSunkenRadio) : (raised ? kRaisedCheck : kSunkenCheck)];
      // The mark's pixels are part of the design in each state. For a clear, unpressed button they
      // take the window colour and so vanish into the interior.
      const kvp::COLORREF r = checked ? gdi::get_sys_color(kvp::COLOR_WINDOWTEXT)
                              : third ? gdi::get_sys_color(kvp::COLOR_BTNSHADOW)
                              : pushed ? gdi::get_sys_color(kvp::COLOR_3DLIGHT)
                                       : gdi::get_sys_color(kvp::COLOR_WINDOW);
      // In the third state these pixels take the face colour while the white class keeps the
      // window colour, which gives the checkered look. Pressing turns both to the face colour.
      const kvp::COLORREF y =
          third || pushed ? gdi::get_sys_color(kvp::COLOR_BTNFACE) : gdi::get_sys_color(kvp::COLOR_WINDOW);
      const kvp::COLORREF wc = pushed ? gdi::get_sys_color(kvp::COLOR_BTNFACE) : gdi::get_sys_color(kvp::COLOR_WINDOW);
      if (g_recordsRead) draw_design(dc, design, gx, (client.bottom - client.top) / 2 - 7, gdi::get_bk_color(dc), r, y, wc);
    }
  }
  if (text) {
    auto font = reinterpret_cast<kvp::HFONT>(usr::send_message(w, kvp::WM_GETFONT, 0, 0));
    kvp::HGDIOBJ old = font ? gdi::select_object(dc, font) : nullptr;
    gdi::TextMetric tm{};
    gdi::get_text_metrics(dc, &tm);
    const std::int32_t bw = gdi::get_system_metrics(kvp::SM_CXBORDER), bh = gdi::get_system_metrics(kvp::SM_CYBORDER);
    const std::int32_t ave = tm.tmAveCharWidth;
    // Text after the glyph starts at 13 pixels plus an average character. With a client of 0 to
    // 100, an average width of 6 and a border of 1, the rectangle is 18 to 118.
    gdi::Rect t = leftText ? gdi::Rect{bw, client.top, client.right - 13 - 2 * bw, client.bottom}
                           : gdi::Rect{client.left + ave + 13 - bw, client.top, client.right + ave + 13 - bw, client.bottom};
    std::uint32_t format = kvp::DT_VCENTER | kvp::DT_SINGLELINE;
    std::int32_t shift = 0;
    if (right) {
      format |= kvp::DT_RIGHT | kvp::DT_RTLREADING;
      // Brings the right edge back inside the client for right-aligned text: in the example above,
      // 118 - 20 = 98.
      t.right -= 13 + ave + bw;
      if (leftText) {
        t.left -= ave + 4 * bw + 13;
        t.right -= 4 * bw;
      }
      if (themed) shift = 2;
    } else if (themed) {
      shift = leftText ? -1 : type == 2 ? 2 : -2;
    }
    // Both edges move together, so the themed correction shifts the text without changing its
    // room.
    t.left += shift;
    t.right += shift;
    const std::u16string label = button_text(w);
    draw_button_text(dc, label, t, format, (style & kvp::WS_DISABLED) != 0, true, gdi::get_sys_color(kvp::COLOR_BTNTEXT));
    gdi::Size sz{};
    gdi::get_text_extent_point32(dc, label.c_str(), -1, &sz);
    std::int32_t width = sz.cx + 3 * bw;
    // The measured text still contains the '&', which is drawn as an underline and not as a
    // character; one average character width is taken off for it.
    if (label.find(u'&') != std::u16string::npos) width -= ave;
    const std::int32_t height = sz.cy + 2 * bh;
    const std::int32_t room = client.bottom - client.top - height;
    // A text higher than the client starts at the top, not above it.
    const std::int32_t top = client.top + (room > 0 ? room / 2 : 0);
    gdi::Rect f = right ? gdi::Rect{t.right - sz.cx - 2 * bw, top, t.right + 2 * bw, top + height}
                        : gdi::Rect{t.left - (leftText ? bw : 2 * bw), top, t.left - (leftText ? bw : 2 * bw) + width,
                                    top + height};
    // Paints over a focus frame left from an earlier paint. draw_focus_rect inverts pixels, so a
    // second drawing on top of the old frame would remove it instead of showing it.
    if (given) gdi::frame_rect(dc, &f, given);
    if (state & kvp::BST_FOCUS) {
      if (themed) {
        f.left += 1;
        if (right) {
          f.right -= 1;
        } else if (!leftText) {
          f.right -= 2;
        }
      }
      gdi::draw_focus_rect(dc, &f);
    }
    // The font belongs to the control and must not stay selected when the DC is given back.
    if (old) gdi::select_object(dc, old);
  }
  if (fromPaint) {
    usr::end_paint(w, &ps);
  } else {
    gdi::release_dc(w, dc);
  }
}

struct GroupText {
  std::u16string text;
  gdi::Size size{};
  gdi::TextMetric tm{};
};
// The font's measures are taken even for an empty text, because the frame's top line is placed by
// the text height. The size then stays 0 x 0.
GroupText group_text(kvp::HDC dc, kvp::HWND w) {
  GroupText g;
  gdi::get_text_metrics(dc, &g.tm);
  g.text = button_text(w);
  if (!g.text.empty()) gdi::get_text_extent_point32(dc, g.text.c_str(), -1, &g.size);
  if (g.text.find(u'&') != std::u16string::npos) g.size.cx -= g.tm.tmAveCharWidth;
  return g;
}

// The group box: the text at the top, an etched frame (raised for border 6)
// with a gap for the text.
void paint_group(kvp::HWND w, kvp::HDC dc) {
  const std::uint32_t style = style_of(w);
  gdi::Rect client{};
  usr::get_client_rect(w, &client);
  const GroupText g = group_text(dc, w);
  const bool right = (style & kBsRight) != 0;
  const std::int32_t bw = gdi::get_system_metrics(kvp::SM_CXBORDER), bh = gdi::get_system_metrics(kvp::SM_CYBORDER);
  // Half the text height, so that the top line runs through the middle of the caption.
  const std::int32_t top = g.tm.tmHeight / 2;
  const std::int32_t r = client.right - 2 * bw, bottom = client.bottom - 2 * bh;
  gdi::Rect t = right ? gdi::Rect{client.right - 9 - g.size.cx - 2, client.top, client.right - 9, client.top + g.tm.tmHeight}
                      : gdi::Rect{client.left + 9, client.top, client.left + 9 + g.size.cx + 2, client.top + g.tm.tmHeight};
  // For a client starting at 0 and a text 40 pixels wide, the text rectangle is 9 to 51 and the
  // line is open from 6 to 51.
  std::int32_t gapStart = client.left + 6, gapEnd = t.right;
  if (right) gapStart = t.right - g.size.cx - 6;
  // Without text both ends of the line meet and the frame is closed.
  if (g.text.empty()) gapStart = gapEnd = client.left + 6;
  const bool raised = code_of(w) == 6;
  kvp::HPEN first = raised ? KVC_Get3DPen(kvp::COLOR_BTNSHADOW) : KVC_Get3DPen(kvp::COLOR_BTNHIGHLIGHT);
  kvp::HPEN second = raised ? KVC_Get3DPen(kvp::COLOR_BTNHIGHLIGHT) : KVC_Get3DPen(kvp::COLOR_BTNSHADOW);
  // The frame is drawn twice, first one pixel right and down, then in place over it. Shadow over
  // highlight looks etched, and the swapped pens look raised. Each line begins at the gap's left
  // end, runs round the box and ends at the gap's right end.
  for (int k = 0; k < 2; ++k) {
    const std::int32_t d = k == 0 ? 1 : 0;
    kvp::HGDIOBJ oldPen = gdi::select_object(dc, k == 0 ? first : second);
    const gdi::Point pts[6] = {{gapStart + d, top + d}, {client.left + d, top + d}, {client.left + d, bottom + d},
                               {r + d, bottom + d},     {r + d, top + d},           {gapEnd + d, top + d}};
    gdi::polyline(dc, pts, 6);
    // The pens are shared and may be deleted at a colour change, so none may stay selected in the
    // DC.
    gdi::select_object(dc, oldPen);
  }
  if (!g.text.empty()) {
    gdi::fill_rect(dc, &t, parent_brush(w, dc));
    draw_button_text(dc, g.text, t, kvp::DT_SINGLELINE | (right ? kvp::DT_RTLREADING : 0u),
                     (style & kvp::WS_DISABLED) != 0, !kvshared::os::process_values().version51,
                     gdi::get_sys_color(kvp::COLOR_BTNTEXT));
  }
}

// The themed group box: the theme's frame under the text, the text over it.
void paint_group_themed(kvp::HWND w, kvp::HDC dc) {
  KVXPThemeHelp& theme = theme_helper(1);
  theme.OpenThemeData(w, u"Button");
  const std::uint32_t style = style_of(w);
  gdi::Rect client{};
  usr::get_client_rect(w, &client);
  const GroupText g = group_text(dc, w);
  const bool right = (style & kBsRight) != 0;
  gdi::Rect t = right ? gdi::Rect{client.right - 8 - (g.size.cx + 4), client.top, client.right - 8, client.top + g.tm.tmHeight}
                      : gdi::Rect{client.left + 8, client.top, client.left + 8 + g.size.cx + 4, client.top + g.tm.tmHeight};
  kvp::COLORREF colour = gdi::get_sys_color(kvp::COLOR_BTNTEXT);
  const CTLDATA* d = control_record(w);
  // The theme's colour is used when the control's record has this flag and the theme knows the
  // colour; otherwise the system's button text colour stays.
  if (d && (d->textColor & kCtlColorWindowText)) {
    std::uint32_t c = 0;
    if (theme.GetThemeColor(4, 1, 3803, &c) == kvp::S_OK) colour = c;
  }
  const int saved = gdi::save_dc(dc);
  // Keeps the theme's frame from running through the text. The saved DC must be restored before
  // the text is drawn, or the text would be clipped away as well.
  if (!g.text.empty()) gdi::exclude_clip_rect(dc, t.left, t.top, t.right, t.bottom);
  const gdi::Rect frame{client.left, g.tm.tmHeight / 2, client.right, client.bottom};
  theme.DrawThemeBackground(dc, 4, 1, &frame, nullptr, 0xFFFFFFFFu, 100);
  gdi::restore_dc(dc, saved);
  if (!g.text.empty()) {
    gdi::Rect in{t.left + 2, t.top, t.right - 2, t.bottom};
    draw_button_text(dc, g.text, in,
                     right ? kvp::DT_SINGLELINE | kvp::DT_RTLREADING : kvp::DT_NOCLIP | kvp::DT_SINGLELINE | kvp::DT_VCENTER,
                     (style & kvp::WS_DISABLED) != 0, !kvshared::os::process_values().version51, colour);
  }
  theme.CloseThemeData();
}

// The parent's shadows over a group box, in the parent's coordinates.
void group_shadow(kvp::HWND w, kvp::HDC dc) {
  kvp::HWND parent = usr::get_parent(w);
  if (!parent || !usr::get_prop(parent, kMainProc)) return;
  // The group box can be painted while the parent's region is marked for computing, so it is
  // brought up to date here first.
  recompute_shadow(parent);
  kvp::HRGN region = shadow_region(parent);
  if (!region) return;
  gdi::Rect r{};
  usr::get_window_rect(w, &r);
  usr::Point at{r.left, r.top};
  usr::screen_to_client(parent, &at);
  gdi::Point old{};
  // The region is in the parent's coordinates. Moving the origin to the box's own position
  // translates it: with the box at (20,30), the parent's point (25,34) lands at (5,4) in the box.
  gdi::set_window_org_ex(dc, at.x, at.y, &old);
  gdi::fill_rgn(dc, region, gdi::get_stock_object(kvp::BLACK_BRUSH));
  gdi::set_window_org_ex(dc, old.x, old.y, nullptr);
}

// ---- Combo boxes ------------------------------------------------------------------------------

// The border parts round a combo box's selection field.
void paint_combo_parts(kvp::HWND w) {
  const std::int32_t code = code_of(w);
  if (code != 6 && code != 1 && code != 2) return;
  gdi::Rect r{};
  usr::get_window_rect(w, &r);
  const auto item = static_cast<std::int32_t>(usr::send_message(w, kvp::CB_GETITEMHEIGHT, static_cast<kvp::WPARAM>(-1), 0));
  // The selection field is the item height plus 6, cut to the window's height; the window may be
  // higher than the field.
  gdi::Rect field{0, 0, r.right - r.left, std::min(r.bottom - r.top, item + 6)};
  kvp::HDC dc = gdi::get_window_dc(w);
  if (!dc) return;
  if (code == 6) {
    osDrawEdge3D(dc, &field, gdi::EDGE_RAISED, gdi::BF_RECT | gdi::BF_SOFT);
  } else {
    gdi::frame_rect(dc, &field, gdi::get_sys_color_brush(kvp::COLOR_WINDOWFRAME));
    // The ring inside takes the background colour the parent gives the list.
    kvp::COLORREF ring = gdi::get_sys_color(kvp::COLOR_WINDOW);
    if (kvp::HWND parent = usr::get_parent(w)) {
      // The parent is asked just for the background colour, which is read from the DC before the
      // restore undoes whatever the parent set there.
      const int saved = gdi::save_dc(dc);
      usr::send_message(parent, kvp::WM_CTLCOLORLISTBOX, reinterpret_cast<kvp::WPARAM>(dc), reinterpret_cast<kvp::LPARAM>(w));
      ring = gdi::get_bk_color(dc);
      gdi::restore_dc(dc, saved);
    }
    kvp::HBRUSH b = gdi::create_solid_brush(ring);
    gdi::Rect inner{field.left + 1, field.top + 1, field.right - 1, field.bottom - 1};
    gdi::frame_rect(dc, &inner, b);
    gdi::delete_object(b);
  }
  gdi::release_dc(w, dc);
}

// After these messages KVC_ComboBoxProc3D draws the border parts again, over what the system combo
// box may have painted.
bool combo_repaints_after(std::uint32_t m) {
  switch (m) {
    case kvp::WM_SETFOCUS: case kvp::WM_KILLFOCUS: case kvp::WM_SETTEXT: case kvp::WM_PAINT: case kvp::WM_NCPAINT:
    case kvp::WM_KEYDOWN: case kvp::WM_KEYUP: case kvp::CB_ADDSTRING: case kvp::CB_INSERTSTRING:
    case kvp::CB_RESETCONTENT: case kvp::CB_SELECTSTRING: case kvp::CB_SETCURSEL: case kvp::WM_LBUTTONDOWN:
    case kvp::WM_LBUTTONUP: case kvp::WM_RBUTTONDOWN: case kvp::WM_RBUTTONUP: case kvp::WM_MBUTTONDOWN:
    case kvp::WM_MBUTTONUP:
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace kvshared::look3d {
bool resources_alive() { return g_brushes[0] != nullptr && g_pens[0] != nullptr; }
// The next message to a button procedure reads the setting again.
void reread_theme_setting() { g_useVer5 = -1; }
}  // namespace kvshared::look3d

extern "C" {

std::int32_t KVC_Initialize(kvp::HINSTANCE) {
  // Uses are counted: the first call makes the objects, and later calls add a use that needs its
  // own KVC_Terminate.
  if (g_uses++ == 0) {
    for (const char16_t* atom : {kMainProc, kShadow, kBorder}) usr::add_atom(atom);
    make_objects();
    read_records();
  }
  return 1;
}

void KVC_Terminate(void) {
  // Calls beyond the number of initializations are ignored, so the count cannot go below zero.
  if (g_uses <= 0) return;
  if (--g_uses == 0) {
    delete_objects();
    for (const char16_t* atom : {kMainProc, kWndProc, kShadow, kBorder}) {
      if (kvp::ATOM a = usr::find_atom(atom)) usr::delete_atom(a);
    }
  }
}

void KVC_SysColorChange(void) {
  // Without objects there is nothing to renew, and making them here would leave them outside the
  // use count.
  if (!g_brushes[0]) return;
  delete_objects();
  make_objects();
}

// The pens stay the library's: callers must not delete them, nor keep them across
// KVC_SysColorChange, which replaces them. Colours not listed get the face pen.
kvp::HPEN KVC_Get3DPen(std::int32_t sysColor) {
  switch (sysColor) {
    case kvp::COLOR_WINDOWFRAME:
      return g_pens[1];
    case kvp::COLOR_BTNSHADOW:
      return g_pens[3];
    case kvp::COLOR_BTNHIGHLIGHT:
      return g_pens[2];
    default:
      return g_pens[0];
  }
}

std::uint32_t KVC_Style(std::uint32_t style, std::int32_t border) {
  const std::uint32_t caption = style & kvp::WS_CAPTION;
  switch (border) {
    case 0:
    case 4:
    case 5:
    case 6:
      style &= ~(kvp::WS_BORDER | kvp::WS_THICKFRAME);
      break;
    case 1:
    case 2:
      style = (style | kvp::WS_BORDER) & ~kvp::WS_THICKFRAME;
      break;
    case 3:
      style |= kvp::WS_BORDER | kvp::WS_THICKFRAME;
      break;
    default:
      return style;
  }
  return style | caption;
}

std::uint32_t KVC_StyleEx(std::uint32_t exStyle, std::int32_t border) {
  // A code outside 0 to 6 changes nothing. Within the range, borders 5 and 6 gain the client edge
  // and the others lose it.
  if (border < 0 || border > 6) return exStyle;
  return border == 5 || border == 6 ? exStyle | kvp::WS_EX_CLIENTEDGE : exStyle & ~kvp::WS_EX_CLIENTEDGE;
}

std::int32_t KVC_GetBorder(kvp::HWND window) { return window ? code_of(window) : 0; }

void KVC_SetBorder(kvp::HWND window, std::int32_t border) {
  if (!window) return;
  // The old shadow strips are invalidated before the frame changes, as they follow from the
  // window's present rectangle.
  if (code_of(window) == 1) clear_shadow(window);
  const std::uint32_t word = usr::get_prop(window, kBorder) ? border_word(window) : 0;
  // The kind is kept and the code replaced: 0x46 with border 5 becomes 0x45.
  set_border_word(window, (word & 0xF0) | (static_cast<std::uint32_t>(border) & 0xF));
  // Buttons keep their window styles, since KVC_ButtonProc3D draws from the border code alone.
  if ((word & 0xF0) != static_cast<std::uint32_t>(kKindButton)) {
    usr::set_window_long(window, kvp::GWL_STYLE,
                         static_cast<std::int32_t>(KVC_Style(static_cast<std::uint32_t>(usr::get_window_long(window, kvp::GWL_STYLE)), border)));
    usr::set_window_long(window, kvp::GWL_EXSTYLE,
                         static_cast<std::int32_t>(KVC_StyleEx(static_cast<std::uint32_t>(usr::get_window_long(window, kvp::GWL_EXSTYLE)), border)));
  }
  // Comes after the style calls, because a new frame style takes effect when the frame is worked
  // out again.
  frame_changed(window, false);
  usr::redraw_window(window, nullptr, nullptr, kvp::RDW_FRAME | kvp::RDW_ALLCHILDREN | kvp::RDW_ERASE | kvp::RDW_INVALIDATE);
  if (border == 1) clear_shadow(window);
}

// Returns the replaced procedure, or the one stored earlier if the window was already taken over;
// its border then stays as it was. Without an explicit border no procedure is replaced: the window
// is just given a new frame and repainted, and the result is 0.
std::intptr_t KVC_SubClass3D(kvp::HWND window, std::int32_t explicitBorder, std::int32_t border) {
  if (!window) return 0;
  if (!explicitBorder) border = 5;
  usr::add_atom(kWndProc);
  usr::add_atom(kBorder);
  // Window class names do not depend on case, so lower-case names are compared.
  const std::u16string cls = lower_class(window);
  const std::uint32_t style = static_cast<std::uint32_t>(usr::get_window_long(window, kvp::GWL_STYLE));
  kvp::WNDPROC proc = KVC_NormalProc3D;
  std::int32_t kind = kKindOther;
  bool leave = false;
  bool withSize = false;
  if (cls == u"edit" || cls == u"kvedit120" || cls == u"sysdatetimepick32") {
    proc = KVC_EditProc3D;
    kind = kKindEdit;
    leave = !explicitBorder;
  } else if (cls == u"listbox") {
    proc = KVC_ListBoxProc3D;
    kind = kKindList;
    leave = !explicitBorder;
    withSize = true;
  } else if (cls == u"combobox") {
    proc = KVC_ComboBoxProc3D;
    kind = kKindCombo;
    leave = !explicitBorder;
    // A simple combo box shows its list all the time, so the list is taken over too. KVC_SetBorder
    // follows because KVC_SubClass3D stores the border code but does not change window styles, and
    // because a list taken over earlier keeps its old code.
    if (explicitBorder && (style & 0x3) == kvp::CBS_SIMPLE) {
      if (kvp::HWND list = usr::find_window_ex(window, nullptr, u"ComboLBox", nullptr)) {
        KVC_SubClass3D(list, explicitBorder, border);
        KVC_SetBorder(list, border);
      }
    }
  } else if (cls == u"combolbox") {
    proc = KVC_ComboLBoxProc3D;
    kind = kKindComboList;
    leave = !explicitBorder;
  } else if (cls == u"button") {
    proc = KVC_ButtonProc3D;
    // An owner-drawn button counts as an ordinary window: unlike other buttons it can cast a
    // shadow and gets its styles changed with the border.
    kind = (style & 0xF) == kvp::BS_OWNERDRAW ? kKindOther : kKindButton;
    if ((style & 0xF) == kvp::BS_OWNERDRAW && !explicitBorder) border = 0;
    leave = !explicitBorder;
  } else {
    leave = !explicitBorder;
  }
  std::intptr_t result = 0;
  if (!leave) {
    if (auto existing = reinterpret_cast<kvp::WNDPROC>(usr::get_prop(window, kWndProc))) {
      return reinterpret_cast<std::intptr_t>(existing);
    }
    const std::intptr_t old = usr::get_window_long_ptr(window, kvp::GWLP_WNDPROC);
    // Stored before the procedure is exchanged, so that the first message to reach the new one
    // already finds where to pass it on.
    usr::set_prop(window, kWndProc, reinterpret_cast<void*>(old));
    usr::set_window_long_ptr(window, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(proc));
    set_border_word(window, static_cast<std::uint32_t>(kind) | (static_cast<std::uint32_t>(border) & 0xF));
    result = old;
  }
  frame_changed(window, withSize);
  usr::redraw_window(window, nullptr, nullptr, kvp::RDW_FRAME | kvp::RDW_ERASE | kvp::RDW_INVALIDATE);
  if (!leave && border == 1) clear_shadow(window);
  return result;
}

void KVC_SubClassMain3D(kvp::HWND window) {
  // A second call must change nothing: it would store KVC_MainProc3D as its own predecessor and
  // the calls would never end.
  if (!window || usr::get_prop(window, kMainProc)) return;
  usr::set_prop(window, kMainProc, reinterpret_cast<void*>(usr::get_window_long_ptr(window, kvp::GWLP_WNDPROC)));
  usr::set_window_long_ptr(window, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&KVC_MainProc3D));
  // The marker 1 makes the first paint compute the region.
  usr::set_prop(window, kShadow, reinterpret_cast<void*>(std::uintptr_t{1}));
}

kvp::LRESULT KVC_MainProc3D(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  auto previous = reinterpret_cast<kvp::WNDPROC>(usr::get_prop(w, kMainProc));
  if (!previous) return usr::def_window_proc(w, m, wp, lp);
  switch (m) {
    case kvp::WM_PAINT: {
      // The region is made ready first, but filled after the previous procedure has painted, or
      // that painting would cover the shadows.
      recompute_shadow(w);
      const kvp::LRESULT r = usr::call_window_proc(previous, w, m, wp, lp);
      if (kvp::HRGN region = shadow_region(w)) {
        kvp::HDC dc = gdi::get_dc(w);
        gdi::fill_rgn(dc, region, gdi::get_stock_object(kvp::BLACK_BRUSH));
        gdi::release_dc(w, dc);
      }
      return r;
    }
    case kvp::WM_NCDESTROY: {
      const kvp::LRESULT r = usr::call_window_proc(previous, w, m, wp, lp);
      // shadow_region filters out the marker values, so only a real region is deleted.
      if (kvp::HRGN region = shadow_region(w)) gdi::delete_object(region);
      usr::remove_prop(w, kMainProc);
      usr::remove_prop(w, kShadow);
      return r;
    }
    case kvp::WM_COMMAND: {
      const kvp::LRESULT r = usr::call_window_proc(previous, w, m, wp, lp);
      const auto from = reinterpret_cast<kvp::HWND>(lp);
      // Menu and accelerator commands carry no window, and the handler may have destroyed the
      // control by now; both are checked before its border is painted again.
      if (from && usr::is_window(from) && kind_of(from) == kKindCombo) paint_combo_parts(from);
      return r;
    }
    case kvp::WM_CTLCOLORMSGBOX:
    case kvp::WM_CTLCOLORBTN:
    case kvp::WM_CTLCOLORDLG:
    case kvp::WM_CTLCOLORSTATIC: {
      const auto dc = reinterpret_cast<kvp::HDC>(wp);
      // The default answer is fetched first as a measure. If the previous procedure then returns
      // something else or changes the background colour, its choice stands; if both are equal, the
      // face colour is supplied.
      const kvp::LRESULT def = usr::def_window_proc(w, m, wp, lp);
      const kvp::COLORREF bk = gdi::get_bk_color(dc);
      const kvp::LRESULT r = usr::call_window_proc(previous, w, m, wp, lp);
      if (r != def || gdi::get_bk_color(dc) != bk) return r;
      gdi::set_bk_color(dc, gdi::get_sys_color(kvp::COLOR_BTNFACE));
      return reinterpret_cast<kvp::LRESULT>(g_brushes[0] ? g_brushes[0] : gdi::get_sys_color_brush(kvp::COLOR_BTNFACE));
    }
    default:
      return usr::call_window_proc(previous, w, m, wp, lp);
  }
}

// With no class name to fall back on, a window that has no stored procedure gets 0 for each
// message.
kvp::LRESULT KVC_NormalProc3D(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return control_proc(w, m, wp, lp, nullptr, true);
}
kvp::LRESULT KVC_EditProc3D(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return control_proc(w, m, wp, lp, u"edit", true);
}
kvp::LRESULT KVC_ComboBoxProc3D(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  const kvp::LRESULT r = control_proc(w, m, wp, lp, u"combobox", true);
  if (m != kvp::WM_NCDESTROY && combo_repaints_after(m)) paint_combo_parts(w);
  return r;
}
kvp::LRESULT KVC_ComboLBoxProc3D(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  // The list of a combo box is not aware of shadows; recompute_shadow skips its kind as well.
  return control_proc(w, m, wp, lp, u"combolbox", false);
}
kvp::LRESULT KVC_ListBoxProc3D(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return control_proc(w, m, wp, lp, u"listbox", true);
}
// Buttons: check boxes and radio buttons of the raised border (and of the
// lowered one where themes draw them) and group boxes paint themselves;
// everything else is the system button's.
kvp::LRESULT KVC_ButtonProc3D(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  const std::uint32_t style = style_of(w);
  const std::uint32_t type = style & 0xF;
  if (type == kvp::BS_OWNERDRAW) return KVC_NormalProc3D(w, m, wp, lp);
  // Read at the first button message and kept; when the entry is absent the value 0 permits
  // themes.
  if (g_useVer5 < 0) g_useVer5 = OS_UtilGetProfInt(u"kv", u"UseVer5Control", 0);
  kvp::WNDPROC previous = previous_of(w, u"button");
  if (!previous) return 0;
  const auto call = [&] { return usr::call_window_proc(previous, w, m, wp, lp); };
  const bool group = type == kvp::BS_GROUPBOX, check = check_type(type);
  switch (m) {
    case kvp::WM_MOVE:
    case kvp::WM_WINDOWPOSCHANGING:
    case kvp::WM_WINDOWPOSCHANGED:
      if (group) {
        kvp::HWND parent = usr::get_parent(w);
        // If the parent holds a region, it is dropped and the box repainted, so that the shadows
        // over the box are drawn at their new places.
        if (parent && shadow_region(parent)) {
          forget_shadow(parent);
          usr::invalidate_rect(w, nullptr, true);
        }
      }
      return call();
    case kvp::WM_SETFOCUS:
    case kvp::WM_KILLFOCUS:
    case kvp::WM_ENABLE: {
      if (!check) break;
      const bool themed = themed_for(w, m, wp);
      // The visibility test matters because WM_SETREDRAW works through the window's visible bit:
      // switching drawing on again would show a hidden button. Leaving by break hands the message
      // to control_proc.
      if (!usr::is_window_visible(w) || !(code_of(w) == 6 || (code_of(w) == 5 && themed))) break;
      // Drawing is switched off while the system button updates its state, so its own look does
      // not flash up before paint_check draws ours.
      usr::send_message(w, kvp::WM_SETREDRAW, 0, 0);
      call();
      usr::send_message(w, kvp::WM_SETREDRAW, 1, 0);
      usr::invalidate_rect(w, nullptr, false);
      paint_check(w, false, false, true, themed);
      return 0;
    }
    case kvp::BM_SETCHECK:
    case kvp::BM_SETSTATE: {
      if (!check) break;
      const bool themed = themed_for(w, m, wp);
      if (!usr::is_window_visible(w) || !(code_of(w) == 6 || (code_of(w) == 5 && themed))) break;
      usr::send_message(w, kvp::WM_SETREDRAW, 0, 0);
      const kvp::LRESULT before = usr::call_window_proc(previous, w, kvp::BM_GETSTATE, 0, 0);
      call();
      const kvp::LRESULT after = usr::call_window_proc(previous, w, kvp::BM_GETSTATE, 0, 0);
      usr::send_message(w, kvp::WM_SETREDRAW, 1, 0);
      // An unchanged state needs no new drawing. Themed buttons are painted regardless, as their
      // glyph also follows the mouse, which this comparison does not cover.
      if (before != after || themed) paint_check(w, false, true, false, themed);
      return 0;
    }
    case kvp::WM_PAINT:
      if (check) {
        if (code_of(w) == 6) {
          paint_check(w, true, true, true, false);
          return 0;
        }
        if (code_of(w) == 5 && themed_for(w, m, wp)) {
          paint_check(w, true, true, true, true);
          return 0;
        }
        break;
      }
      if (group) {
        usr::PaintStruct ps{};
        kvp::HDC dc = usr::begin_paint(w, &ps);
        if (dc) {
          if (themed_drawing()) {
            paint_group_themed(w, dc);
          } else {
            paint_group(w, dc);
          }
          // Comes last, because the box's frame and text fill would cover the parent's shadow.
          group_shadow(w, dc);
        }
        usr::end_paint(w, &ps);
        return 0;
      }
      break;
    case kvp::WM_ERASEBKGND: {
      kvp::HWND parent = usr::get_parent(w);
      const bool clipping = parent && (style_of(parent) & kvp::WS_CLIPCHILDREN) != 0;
      // A group box needs its own erasing when the parent clips its children, since the parent
      // then paints nothing beneath it.
      if (!check && !(group && clipping)) break;
      const auto dc = reinterpret_cast<kvp::HDC>(wp);
      gdi::Rect client{};
      usr::get_client_rect(w, &client);
      gdi::fill_rect(dc, &client, parent_brush(w, dc));
      // Returning 0 leaves the erase pending, so the fErase flag in the next paint is set and
      // paint_check fills the background again.
      return 0;
    }
    case kvp::WM_UPDATEUISTATE:
      // Buttons that paint themselves do not pass this on, so the system button does not react to
      // it.
      if (group || (check && themed_for(w, m, wp))) return 0;
      break;
    default:
      break;
  }
  return control_proc(w, m, wp, lp, u"button", false);
}

void KVC_DialogPaintBorder(kvp::HWND window) {
  if (!window) return;
  const auto ex = static_cast<std::uint32_t>(usr::get_window_long(window, kvp::GWL_EXSTYLE));
  if (!(ex & kvp::WS_EX_DLGMODALFRAME)) return;
  const std::uint32_t style = style_of(window);
  kvp::HDC dc = gdi::get_window_dc(window);
  if (!dc) return;
  gdi::Rect wr{};
  usr::get_window_rect(window, &wr);
  gdi::Rect all{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  osDrawEdge3D(dc, &all, gdi::EDGE_RAISED, gdi::BF_RECT);
  const std::int32_t bw = gdi::get_system_metrics(kvp::SM_CXBORDER), bh = gdi::get_system_metrics(kvp::SM_CYBORDER);
  const bool border = (style & kvp::WS_BORDER) != 0;
  // Width of face colour left inside the raised edge, which already took 2 pixels: a dialog frame
  // of 3 plus a border of 1 leaves 2.
  const std::int32_t fx = gdi::get_system_metrics(kvp::SM_CXDLGFRAME) + (border ? bw : 0) - 2;
  const std::int32_t fy = gdi::get_system_metrics(kvp::SM_CYDLGFRAME) + (border ? bh : 0) - 2;
  const gdi::Rect in{2, 2, all.right - 2, all.bottom - 2};
  kvp::HBRUSH face = g_brushes[0] ? g_brushes[0] : gdi::get_sys_color_brush(kvp::COLOR_BTNFACE);
  // Top and bottom strips run the full width and the side strips fit between them, so no corner is
  // painted twice.
  const gdi::Rect strips[4] = {{in.left, in.top, in.right, in.top + fy},
                               {in.left, in.bottom - fy, in.right, in.bottom},
                               {in.left, in.top + fy, in.left + fx, in.bottom - fy},
                               {in.right - fx, in.top + fy, in.right, in.bottom - fy}};
  for (const gdi::Rect& s : strips) gdi::fill_rect(dc, &s, face);
  // WS_CAPTION is made of two bits, one of them WS_BORDER; comparing with the whole mask keeps a
  // window with just a border from counting as captioned.
  if ((style & kvp::WS_CAPTION) == kvp::WS_CAPTION) {
    gdi::Rect caption{in.left + fx, in.top + fy, in.right - fx,
                      in.top + fy + gdi::get_system_metrics(kvp::SM_CYCAPTION) - 1};
    gdi::draw_edge(dc, &caption, gdi::BDR_SUNKENOUTER, gdi::BF_RECT);
  }
  gdi::release_dc(window, dc);
}

std::int32_t KVC_ChooseColor(kvp::print::ChooseColorRecord* record) { return kvp::print::choose_color_w(record); }
std::int32_t KVC_ChooseFont(kvp::print::ChooseFontRecord* record) { return kvp::print::choose_font_w(record); }

std::int32_t KVC_ShowWindow(kvp::HWND window, std::int32_t show) {
  if (show == kvp::SW_HIDE) {
    const std::u16string cls = lower_class(window);
    // For these classes the parent's area round the control, two border widths larger on each
    // side, is invalidated before hiding, so that what was drawn just outside it goes too.
    for (const char16_t* c : {u"button", u"combobox", u"edit", u"listbox", u"kvrp120", u"kvdrawbt120", u"kvedit120", u"static"}) {
      if (cls != c) continue;
      if (kvp::HWND parent = usr::get_parent(window)) {
        gdi::Rect r{};
        usr::get_window_rect(window, &r);
        usr::Point a{r.left, r.top}, b{r.right, r.bottom};
        usr::screen_to_client(parent, &a);
        usr::screen_to_client(parent, &b);
        const int bx = 2 * gdi::get_system_metrics(kvp::SM_CXBORDER), by = 2 * gdi::get_system_metrics(kvp::SM_CYBORDER);
        gdi::Rect area{a.x - bx, a.y - by, b.x + bx, b.y + by};
        usr::invalidate_rect(parent, &area, true);
      }
      break;
    }
    return usr::show_window(window, show) ? 1 : 0;
  }
  if (show == kvp::SW_SHOWNORMAL || show == kvp::SW_SHOW) {
    usr::invalidate_rect(window, nullptr, true);
    // The earlier visibility is the result and is kept across update_window, which paints at once
    // instead of waiting for the message loop.
    const bool was = usr::show_window(window, show);
    usr::update_window(window);
    return was ? 1 : 0;
  }
  return usr::show_window(window, show) ? 1 : 0;
}

std::intptr_t KVC_DialogBoxParam(kvp::HINSTANCE instance, std::uint16_t id, kvp::HWND owner, kvp::DLGPROC proc,
                                 kvp::LPARAM param) {
  kvp::HWND useOwner = owner;
  // The application's procedure is called with 0 before the dialog and may supply another owner;
  // after the dialog it is called with 1 and the caller's original owner. It is tested again
  // because it may be set or removed while the dialog runs.
  if (g_enableModeless) useOwner = g_enableModeless(0, owner);
  const std::intptr_t r = usr::dialog_box_param(instance, id, useOwner, proc, param);
  if (g_enableModeless) g_enableModeless(1, owner);
  return r;
}

std::intptr_t KVC_DialogBox(kvp::HINSTANCE instance, std::uint16_t id, kvp::HWND owner, kvp::DLGPROC proc) {
  return KVC_DialogBoxParam(instance, id, owner, proc, 0);
}

// A null procedure switches the calls round modal dialogs off.
void KVC_SetAppEnableModelessProc(KVC_ENABLEMODELESSPROC proc) { g_enableModeless = proc; }
kvp::LRESULT KVC_CBTHook3D(std::int32_t, kvp::WPARAM, kvp::LPARAM) { return 0; }
kvp::LRESULT KVC_CallWndProcHook3D(std::int32_t, kvp::WPARAM, kvp::LPARAM) { return 0; }

// Builds a new 13 x 13 bitmap that the caller must delete, or returns null when the glyph cannot
// be read. Kind 4 is a radio button and other kinds are check boxes; states other than 1 and 2
// count as clear.
kvp::HBITMAP GetCheckBitmap(kvp::HDC, std::int32_t kind, std::int32_t state, std::int32_t, std::int32_t threeD) {
  Glyph design{};
  if (!read_glyph(kind == 4 ? (threeD ? 23 : 27) : (threeD ? 25 : 26), &design)) return nullptr;
  if (state != 1 && state != 2) state = 0;
  const kvp::COLORREF window = gdi::get_sys_color(kvp::COLOR_WINDOW);
  kvp::COLORREF r, y, w;
  if (state == 1) {
    r = gdi::get_sys_color(kvp::COLOR_WINDOWTEXT);
    // In the flat look the classes that should not show take the same maroon as the surroundings;
    // in the sunken look they take the window colour.
    y = threeD ? window : kTransparent;
    w = window;
  } else if (state == 2) {
    r = threeD ? gdi::get_sys_color(kvp::COLOR_BTNSHADOW) : kTransparent;
    y = w = gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT);
  } else {
    r = threeD ? window : kTransparent;
    y = threeD ? window : kTransparent;
    w = window;
  }
  kvp::HBITMAP b = gdi::create_bitmap(13, 13, 1, 32, nullptr);
  kvp::HDC mem = gdi::create_compatible_dc(nullptr);
  kvp::HGDIOBJ old = gdi::select_object(mem, b);
  draw_design(mem, design, 0, 0, kTransparent, r, y, w);
  // The bitmap must leave the memory DC before the DC is deleted, as the caller cannot select or
  // delete it freely while it is selected there.
  gdi::select_object(mem, old);
  gdi::delete_dc(mem);
  return b;
}

}  // extern "C"
