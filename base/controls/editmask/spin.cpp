// The spin buttons of the edit mask: the spin objects of the mask families,
// their stepping, the "spin" window, and the classic button painters.
#include "base/controls/editmask/spin.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "base/controls/editmask/masks.h"
#include "base/controls/kvcontrols.h"
#include "base/decimal/shdec.h"
#include "base/os/os.h"
#include "base/render/drawservice.h"
#include "base/render/realtext.h"
#include "platform/gdi/syscolor.h"
#include "platform/ui/input.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/timer.h"

namespace kvshared::editmask {

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;

// Travels in the high word of the WM_COMMAND wParam that a mouse press on the spin sends to the
// parent; the low word carries the control id.
constexpr std::uint16_t EMN_SPINPRESS = 0x904;
constexpr std::uintptr_t kRepeatTimer = 1;
// Milliseconds between repeats while the button is held. The press itself steps at once, and the
// same period then applies to the first repeat and to the later ones.
constexpr std::uint32_t kRepeatDelay = 150;

// Width of a system vertical scroll bar. The spin window, the text margin in set_format_rect and
// the classic painters all take it from here, so changing it in one place only would let the text
// run under the button.
std::int32_t button_width() { return gdi::get_system_metrics(kvp::SM_CXVSCROLL); }

// ---- The spin objects ---------------------------------------------------------------------------

MaskSpin::~MaskSpin() { release(); }

// May run more than once on the same object: destroy_spin, WM_DESTROY and the destructor all call
// it, so each pointer is nulled after it is freed. The window handle is left alone; destroying the
// window is the callers' business.
void MaskSpin::release() {
  for (kvp::HBITMAP& p : pictures) {
    if (p) gdi::delete_object(p);
    p = nullptr;
  }
  range.clear();
  hasRange = false;
  delete themed;
  themed = nullptr;
}

namespace {

// An increment of 0 becomes 1 so that a step moves the value. A null range and an empty one both
// leave empty text; only hasRange tells them apart.
void keep_range(MaskSpin* s, std::int32_t increment, const char16_t* range) {
  s->increment = increment == 0 ? 1 : increment;
  s->hasRange = range != nullptr;
  s->range = range ? range : u"";
}

// The code table belongs to the mask, not to the spin. The old table is freed even when no new
// codes come, so null or empty codes leave the mask without one.
void keep_codes(EMC* c, const char16_t* codes) {
  MaskBase* m = c->mask;
  if (!m) return;
  delete m->codeTable;
  m->codeTable = codes && codes[0] ? build_code_table(codes) : nullptr;
}

// A range part as a double; false when it does not normalise to a number.
bool read_bound(EMC* c, const std::u16string& part, double* out) {
  if (part.empty()) return false;
  const EMDataFormat& f = format_of(c);
  // One extra element leaves room for the terminator. The string keeps its full length after the
  // call, so it is cut back to the first null before its characters are copied.
  std::u16string norm(part.size() + 1, u'\0');
  shNormalizeRealWeb(norm.data(), part.c_str(), f.decimal, f.thousands);
  norm.resize(std::char_traits<char16_t>::length(norm.c_str()));
  std::string narrow;
  for (char16_t ch : norm) {
    if (ch != u' ') narrow.push_back(static_cast<char>(ch));
  }
  if (narrow.empty()) return false;
  const char* b = narrow.c_str();
  // std::from_chars rejects a leading plus sign, though it takes a minus. It also ignores the
  // locale and stops at the first character that does not fit, so text after a valid number does
  // not make the bound fail.
  if (*b == '+') ++b;
  double v = 0;
  const auto r = std::from_chars(b, narrow.c_str() + narrow.size(), v);
  // On failure the output is left untouched. Step relies on this: text that cannot be read counts
  // as the 0 it put there beforehand.
  if (r.ec != std::errc()) return false;
  *out = v;
  return true;
}

}  // namespace

// Splits the range at the first tilde: "1~10" gives minimum 1 and maximum 10, while "5" gives
// minimum 5 and no maximum. A missing or unreadable low part leaves the minimum at 0, so a numeric
// spin has a lower bound even without a range, whereas the upper side is open unless hasMaximum is
// set.
void NumericSpin::SetSpin(EMC* c, std::int32_t inc, const char16_t* text, const char16_t* codes) {
  keep_range(this, inc, text);
  maximum = minimum = 0;
  hasMaximum = false;
  if (text) {
    const std::u16string r = text;
    const std::size_t tilde = r.find(u'~');
    const std::u16string low = tilde == std::u16string::npos ? r : r.substr(0, tilde);
    double v = 0;
    if (read_bound(c, low, &v)) minimum = v;
    if (tilde != std::u16string::npos && read_bound(c, r.substr(tilde + 1), &v)) {
      maximum = v;
      hasMaximum = true;
    }
  }
  keep_codes(c, codes);
}

// Answers 0 only when both values are non-zero and the first is greater. A null pointer or a zero
// on either side gives 1.
std::int32_t NumericSpin::RangeCompare(EMC*, const void* first, const void* second) {
  if (!first || !second) return 1;
  const double a = *static_cast<const double*>(first), b = *static_cast<const double*>(second);
  return a != 0 && b != 0 && a > b ? 0 : 1;
}

void NumericSpin::Step(EMC* c) {
  MaskBase* m = c->mask;
  if (!m) return;
  // An active code table takes precedence over arithmetic: the step then moves through the listed
  // entries, and increment and bounds play no part.
  if (m->codeTableSpin && m->codeTable) {
    code_table_step(c, up != 0);
    return;
  }
  auto* nm = dynamic_cast<NumericMask*>(m);
  double v = 0;
  if (char16_t* text = m->GetData(c)) read_bound(c, text, &v);
  // A percent mask's value is the fraction its text shows as a percentage;
  // the bounds are values too, the increment counts percent.
  const double M = maximum, lo = minimum;
  // With an increment of 5, a percent mask showing 10% holds 0.10 and moves by 0.05 to 0.15; any
  // other mask moves by 5.
  const double i = nm && nm->percent() ? increment * 0.01 : increment;
  const bool hasM = hasMaximum;
  bool changed = false;
  double n = v;
  // A step down that would pass the minimum is refused, not clamped. With bounds 0~10 and
  // increment 3, 2 stays 2, 12 becomes 9, and 20 becomes 10 because 17 is still above the maximum.
  // A value already below the minimum wraps to the maximum, or stays put when there is none.
  if (down) {
    if (v >= lo) {
      const double d = v - i;
      // The tolerance accepts a result that misses the minimum only by floating-point rounding,
      // such as -2.8e-17 against a minimum of 0, which would otherwise block the last step.
      if (d >= lo || std::fabs(d - lo) < 1e-15) {
        n = hasM && M < d ? M : d;
        changed = true;
      }
    } else if (hasM) {
      n = M;
      changed = true;
    }
  } else if (up) {
    // The mirror of the way down. With bounds 10~20 and increment 5, 0 becomes 10 because 5 is
    // below the minimum, 18 stays 18 because 23 is too high, and 25 wraps to 10.
    if (!hasM || v <= M) {
      const double u = v + i;
      if (!hasM || u <= M) {
        n = u < lo ? lo : u;
        changed = true;
      }
    } else {
      n = lo;
      changed = true;
    }
  }
  if (c->edit) usr::send_message(c->edit, kvp::WM_SETREDRAW, 1, 0);
  if (!changed) return;
  // SetData takes an untyped pointer, so the pointee must match the mask type: decimal masks get
  // an SHDEC, other numeric ones the double itself.
  if (nm && c->maskType == EMC_TYPE_DECIMAL) {
    SHDEC d{};
    shDoubleToDec(&d, &n);
    m->SetData(c, &d);
  } else {
    m->SetData(c, &n);
  }
  mark_modified(c);
}

void StringSpin::SetSpin(EMC* c, std::int32_t inc, const char16_t* text, const char16_t* codes) {
  keep_range(this, inc, text);
  keep_codes(c, codes);
}

std::int32_t StringSpin::RangeCompare(EMC*, const void*, const void*) { return 0; }

// Text has no arithmetic step, so without an active code table the spin does nothing, and the
// increment and range kept by SetSpin have no effect here.
void StringSpin::Step(EMC* c) {
  MaskBase* m = c->mask;
  if (!m || !m->codeTableSpin || !m->codeTable) return;
  code_table_step(c, up != 0);
  mark_modified(c);
  if (c->edit) usr::send_message(c->edit, kvp::WM_SETREDRAW, 1, 0);
}

void DateSpin::SetSpin(EMC* c, std::int32_t inc, const char16_t* text, const char16_t* codes) {
  keep_range(this, inc, text);
  keep_codes(c, codes);
}

std::int32_t DateSpin::RangeCompare(EMC* c, const void* first, const void* second) {
  auto* dm = c && c->mask ? dynamic_cast<DateTimeMask*>(c->mask) : nullptr;
  if (!dm || !first || !second) return 0;
  return dm->after(*static_cast<const SHTime*>(first), *static_cast<const SHTime*>(second));
}

void DateSpin::Step(EMC* c) {
  auto* dm = c && c->mask ? dynamic_cast<DateTimeMask*>(c->mask) : nullptr;
  if (!dm) return;
  if (dm->codeTableSpin && dm->codeTable) {
    code_table_step(c, up != 0);
    return;
  }
  // From here on the direction is read from the up flag alone, so with neither flag set the step
  // would otherwise count as down.
  if (!up && !down) return;
  // The bounds are read again at every step; an unreadable side is open.
  SHTime low{}, high{};
  bool hasLow = false, hasHigh = false;
  if (hasRange) {
    const std::size_t tilde = range.find(u'~');
    const std::u16string a = tilde == std::u16string::npos ? range : range.substr(0, tilde);
    const std::u16string b = tilde == std::u16string::npos ? std::u16string() : range.substr(tilde + 1);
    // A parse can succeed and still yield no value, so the sentinel is checked as well: the hour
    // for time masks, the year for the others.
    const auto known = [&](const SHTime& t) {
      return c->maskType == EMC_TYPE_TIME ? t.hour != SHTIME_NO_TIME : t.year != SHTIME_NO_DATE;
    };
    hasLow = !a.empty() && dm->text_to_value(c, a, &low) && known(low);
    hasHigh = !b.empty() && dm->text_to_value(c, b, &high) && known(high);
    // Bounds in the wrong order cancel each other: both sides are dropped and the step runs
    // unbounded. An open side is passed on as a null pointer.
    if (hasLow && hasHigh && RangeCompare(c, &low, &high)) hasLow = hasHigh = false;
  }
  dm->step(c, up != 0, hasLow ? &low : nullptr, hasHigh ? &high : nullptr, increment);
}

// Picks the spin by mask type, attaches it to the mask, then creates the child window. The context
// travels as the creation parameter, and spin_proc stores it as a window property during
// WM_CREATE.
MaskSpin* make_spin(EMC* c, std::int32_t increment, const char16_t* range, const char16_t* codes) {
  if (!c || !c->mask) return nullptr;
  MaskSpin* s = nullptr;
  switch (c->maskType) {
    case EMC_TYPE_NUMERIC:
    case EMC_TYPE_DECIMAL:
      s = new NumericSpin();
      break;
    case EMC_TYPE_STRING:
      s = new StringSpin();
      break;
    default:
      s = new DateSpin();
      break;
  }
  c->mask->spin = s;
  s->SetSpin(c, increment, range, codes);
  if (!c->edit) return s;
  gdi::Rect wr{}, cr{};
  usr::get_window_rect(c->edit, &wr);
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  // An edit without an area still gets a spin window, but of size zero at the origin. Otherwise
  // the window sits at the right end of the client area, two pixels wider than the button, the
  // same width set_format_rect takes from the text.
  if (wr.right > wr.left && wr.bottom > wr.top) {
    usr::get_client_rect(c->edit, &cr);
    w = button_width() + 2;
    h = cr.bottom - cr.top;
    x = cr.right - w;
    y = cr.top;
  }
  s->window = usr::create_window(0, u"spin", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, x, y, w, h, c->edit, nullptr,
                                 kvshared::os::module_handle(), c);
  if (s->window) {
    s->themed = new CCTRL_DrawService_SpinControl(s->window);
    // A null themed pointer is what makes paint_spin choose the classic buttons, so the service is
    // dropped again when themes are not supported.
    if (KVXPThemeHelp::IsXpThemeSupported() != 1) {
      delete s->themed;
      s->themed = nullptr;
    }
  }
  return s;
}

// Safe to call without a spin. The mask's pointer is cleared before the object is freed, and
// removing the property first makes spin_proc treat the final WM_DESTROY as a message without
// context.
void destroy_spin(EMC* c) {
  MaskSpin* s = c && c->mask ? c->mask->spin : nullptr;
  if (!s) return;
  s->release();
  if (s->window) {
    // The window may already be going with the edit: it must not find the context.
    usr::remove_prop(s->window, u"MAIN");
    // The WM_DESTROY branch that would stop the timer is not reached once the property is gone, so
    // it is stopped here.
    usr::kill_timer(s->window, 1);
    usr::destroy_window(s->window);
  }
  c->mask->spin = nullptr;
  delete s;
}

// The position indexes the listed entries, which in turn hold indexes into the full table. It
// wraps at both ends: with three listed entries, up from 2 goes to 0 and down from 0 goes to 2.
// With no current entry, up starts at the first and down at the last.
void code_table_step(EMC* c, bool up) {
  CodeTable* t = c->mask ? c->mask->codeTable : nullptr;
  if (!t || t->listed.empty()) return;
  const auto n = static_cast<std::int32_t>(t->listed.size());
  if (up) {
    t->at = !t->current || t->at < 0 || t->at + 1 >= n ? 0 : t->at + 1;
  } else {
    t->at = !t->current || t->at <= 0 ? n - 1 : t->at - 1;
  }
  t->current = 1;
  set_format_rect(c);
  set_text(c, t->entries[t->listed[static_cast<std::size_t>(t->at)]].display);
}

void set_format_rect(EMC* c) {
  if (!c || !c->edit || !c->mask) return;
  const bool spin = c->mask->spin && c->mask->spin->window;
  const bool calendar = (c->maskType == EMC_TYPE_DATE || c->maskType == EMC_TYPE_DATETIME) && c->mask->calendar;
  if (!spin && !calendar) return;
  gdi::Rect r{};
  usr::get_client_rect(c->edit, &r);
  r.right -= button_width() + 2;
  // Goes straight to the previous window procedure, so the edit's present procedure does not see
  // this message.
  usr::call_window_proc(c->previous, c->edit, kvp::EM_SETRECT, 0, reinterpret_cast<kvp::LPARAM>(&r));
}

// Step reads its direction from the up and down flags, so one is raised just for the call. Both
// are cleared before the repaint, and EN_CHANGE goes out even when the step left the value alone.
void spin_key(EMC* c, bool up) {
  MaskSpin* s = c->mask ? c->mask->spin : nullptr;
  if (!s) return;
  (up ? s->up : s->down) = 1;
  s->Step(c);
  s->up = s->down = 0;
  notify(c, kvp::EN_CHANGE);
  if (s->window) usr::invalidate_rect(s->window, nullptr, false);
}

// ---- Painting -----------------------------------------------------------------------------------

namespace {

// line_to leaves out the end point, which is why the callers pass exclusive right and bottom
// coordinates. The old pen goes back in before the new one is deleted, since a GDI object must not
// be deleted while selected.
void line(kvp::HDC dc, int color, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  kvp::HPEN pen = gdi::create_pen(kvp::PS_SOLID, 1, gdi::get_sys_color(color));
  kvp::HGDIOBJ old = gdi::select_object(dc, pen);
  gdi::move_to_ex(dc, x0, y0, nullptr);
  gdi::line_to(dc, x1, y1);
  gdi::select_object(dc, old);
  gdi::delete_object(pen);
}

void face(kvp::HDC dc, const gdi::Rect& r) {
  kvp::HPEN pen = gdi::create_pen(kvp::PS_SOLID, 1, gdi::get_sys_color(kvp::COLOR_BTNFACE));
  kvp::HBRUSH brush = gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE));
  kvp::HGDIOBJ op = gdi::select_object(dc, pen), ob = gdi::select_object(dc, brush);
  gdi::rectangle(dc, r.left, r.top, r.right, r.bottom);
  gdi::select_object(dc, op);
  gdi::select_object(dc, ob);
  gdi::delete_object(pen);
  gdi::delete_object(brush);
}

// The raised (or, pressed, sunken) frame of a button, e pixels wide.
void frame(kvp::HDC dc, const gdi::Rect& r, std::int32_t e, bool pressed) {
  if (e < 1) return;
  const std::int32_t x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
  const int outerDark = pressed ? kvp::COLOR_BTNHIGHLIGHT : kvp::COLOR_3DDKSHADOW;
  const int outerLight = pressed ? kvp::COLOR_3DDKSHADOW : kvp::COLOR_3DLIGHT;
  const int innerDark = pressed ? kvp::COLOR_3DLIGHT : kvp::COLOR_BTNSHADOW;
  const int innerLight = pressed ? kvp::COLOR_BTNSHADOW : kvp::COLOR_BTNHIGHLIGHT;
  // The four lines meet without overlapping. For a 10 by 10 rectangle at the origin the bottom
  // covers x 0 to 9, the right side y 1 to 8, the left side y 0 to 8 and the top x 1 to 9.
  line(dc, outerDark, x0, y1 - 1, x1, y1 - 1);
  line(dc, outerDark, x1 - 1, y0 + 1, x1 - 1, y1 - 1);
  line(dc, outerLight, x0, y0, x0, y1 - 1);
  line(dc, outerLight, x0 + 1, y0, x1, y0);
  if (e < 2) return;
  line(dc, innerDark, x0 + 1, y1 - 2, x1 - 1, y1 - 2);
  line(dc, innerDark, x1 - 2, y0 + 2, x1 - 2, y1 - 2);
  line(dc, innerLight, x0 + 1, y0 + 1, x0 + 1, y1 - 2);
  line(dc, innerLight, x0 + 2, y0 + 1, x1 - 1, y0 + 1);
}

std::int32_t border_of(std::int32_t h) { return h <= 2 ? 0 : h <= 4 ? 1 : 2; }

// A black triangle drawn a line at a time from the base row, each line one
// pixel shorter at both ends; step -1 points up, +1 down.
void arrow(kvp::HDC dc, std::int32_t x, std::int32_t y, std::int32_t base, std::int32_t step) {
  kvp::HGDIOBJ old = gdi::select_object(dc, gdi::get_stock_object(kvp::BLACK_PEN));
  // With a base of 5 the rows are 5, 3 and 1 pixels wide, so an odd base 2n-1 gives n rows and a
  // one-pixel tip. A base of 2 gives a single row.
  for (std::int32_t a = x, b = x + base; a < b; ++a, --b, y += step) {
    gdi::move_to_ex(dc, a, y, nullptr);
    gdi::line_to(dc, b, y);
  }
  gdi::select_object(dc, old);
}

struct ArrowSize {
  std::int32_t a, base, dx, dy;
};
// Sizes the arrow inside the border. For W 17, H 10, e 2 and a spin half, the inner area is 13 by
// 6, s is 8 and t is 11, so size is 8, a (the rows) 4, base 7, dx 3 and dy 1. The limit 2h-1 is
// the widest base whose rows still fit the height h.
ArrowSize arrow_size(std::int32_t W, std::int32_t H, std::int32_t e, bool single) {
  const std::int32_t w = W - 2 * e, h = H - 2 * e;
  const std::int32_t s = 2 * w / 3;
  const std::int32_t t = single ? h - 1 : 2 * h - 1;
  std::int32_t size = std::max(s, 2) < std::max(t, 2) ? s : t;
  if (size < 3) size = 2;
  ArrowSize r{};
  r.a = size / 2;
  r.base = 2 * r.a - 1;
  if (r.base < 3) r.base = 2;
  r.dx = (w - r.base) / 2;
  r.dy = (h - r.a + 1) / 2;
  return r;
}

}  // namespace

std::int32_t paint_spin_once(const gdi::Rect& rc, kvp::HDC dc) {
  const std::int32_t W = button_width();
  const std::int32_t l = rc.right - W;
  // An odd height is rounded up so that both halves are equal: 21 gives 11 each, and the lower
  // half then ends one pixel below the rectangle.
  const auto H = static_cast<std::int16_t>((rc.bottom - rc.top + 1) / 2);
  const std::int32_t e = border_of(H);
  const ArrowSize s = arrow_size(W, H, e, false);
  const gdi::Rect upper{l, rc.top, rc.right, rc.top + H}, lower{l, rc.top + H, rc.right, rc.top + 2 * H};
  face(dc, upper);
  face(dc, lower);
  frame(dc, upper, e, false);
  frame(dc, lower, e, false);
  if (s.base > 0 && s.a > 0) {
    arrow(dc, l + s.dx + e, upper.bottom - s.dy - e - 1, s.base, -1);
    arrow(dc, l + s.dx + e, lower.top + s.dy + e, s.base, 1);
  }
  return W;
}

std::int32_t paint_buddy_once(const gdi::Rect& rc, kvp::HDC dc) {
  const std::int32_t W = button_width();
  const std::int32_t l = rc.right - W;
  const auto H = static_cast<std::int16_t>(rc.bottom - rc.top);
  const std::int32_t e = border_of(H);
  const ArrowSize s = arrow_size(W, H, e, true);
  const gdi::Rect b{l, rc.top, rc.right, rc.bottom};
  face(dc, b);
  frame(dc, b, e, false);
  if (s.base > 0 && s.a > 0) arrow(dc, l + e + s.dx + 1, rc.top + e + s.dy + 1, s.base, 1);
  return W;
}

// One half of the spin window, or the drop-down button: face, frame and a
// centred arrow (pressed: sunken, the arrow one pixel right and down).
void paint_button_half(kvp::HDC dc, const gdi::Rect& r, bool pressed, std::int32_t direction) {
  face(dc, r);
  const std::int32_t h = r.bottom - r.top;
  const std::int32_t e = h > 4 ? 2 : h >= 3 ? 1 : 0;
  frame(dc, r, e, pressed);
  const std::int32_t iw = r.right - r.left - 2 * e, ih = h - 2 * e;
  std::int32_t d, base;
  // Direction 0 is the drop-down button, whose arrow may take four fifths of the inner width
  // instead of two thirds. In both cases d is the number of rows; a 17 by 10 spin half gives d 4
  // and base 7.
  if (direction == 0) {
    d = std::max(4, std::min(iw * 4 / 5, ih)) / 2;
    base = 2 * d - 1;
  } else {
    d = std::max(2, std::min(iw * 2 / 3, 2 * ih - 1)) / 2;
    base = std::max(2, 2 * d - 1);
  }
  const std::int32_t shift = pressed ? 1 : 0;
  const std::int32_t x = r.left + (r.right - r.left - base) / 2 + shift;
  const std::int32_t top = r.top + (h - d) / 2 + shift;
  if (direction < 0) {
    // The arrow is drawn from its base row, so the one pointing up starts at the bottom of its box
    // and the other at the top.
    arrow(dc, x, top + d - 1, base, -1);
  } else {
    arrow(dc, x, top, base, 1);
  }
}

void paint_spin(EMC* c, MaskSpin* s, kvp::HDC dc, const gdi::Rect& rect) {
  if (s->themed) {
    s->themed->SetSpinRect(rect);
    const bool disabled = c->edit && !usr::is_window_enabled(c->edit);
    // State 4 is disabled, 3 pressed, 2 hovered and 1 normal, tested in that order, so a disabled
    // edit hides a press and a press hides the hover.
    const int upState = disabled ? 4 : s->up ? 3 : s->themed->IsMouseHovering() && s->themed->IsUpSpinHover() ? 2 : 1;
    const int downState =
        disabled ? 4 : s->down ? 3 : s->themed->IsMouseHovering() && s->themed->IsDownSpinHover() ? 2 : 1;
    s->themed->DrawUpSpinButton(dc, upState, s->themed->GetSpinUpRect());
    s->themed->DrawDownSpinButton(dc, downState, s->themed->GetSpinDownRect());
    return;
  }
  // A background of 0 means none is set. The fill starts two pixels left of the rectangle.
  if (s->background) {
    kvp::HBRUSH b = gdi::create_solid_brush(s->background);
    const gdi::Rect wide{rect.left - 2, rect.top, rect.right, rect.bottom};
    gdi::fill_rect(dc, &wide, b);
    gdi::delete_object(b);
  }
  const std::int32_t mid = (rect.top + rect.bottom + 1) / 2;
  const gdi::Rect upper{rect.left, rect.top, rect.right, mid};
  const gdi::Rect lower{rect.left, mid, rect.right, mid + (mid - rect.top)};
  paint_button_half(dc, upper, s->up != 0, -1);
  paint_button_half(dc, lower, s->down != 0, 1);
}

// ---- The "spin" window ----------------------------------------------------------------------------

namespace {

constexpr const char16_t* kMainProperty = u"MAIN";

bool inside(const gdi::Rect* r, std::int32_t x, std::int32_t y) {
  return x >= r->left && x < r->right && y >= r->top && y < r->bottom;
}

EMC* spin_context(kvp::HWND w) { return static_cast<EMC*>(usr::get_prop(w, kMainProperty)); }
MaskSpin* spin_of(EMC* c) { return c && c->mask ? c->mask->spin : nullptr; }

void step_once(EMC* c, MaskSpin* s) {
  s->Step(c);
  notify(c, kvp::EN_CHANGE);
}

kvp::LRESULT spin_proc(kvp::HWND w, std::uint32_t msg, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (msg == kvp::WM_CREATE) {
    const auto* cs = reinterpret_cast<const usr::CreateStruct*>(lp);
    if (cs && cs->createParams) usr::set_prop(w, kMainProperty, cs->createParams);
    return 0;
  }
  EMC* c = spin_context(w);
  MaskSpin* s = spin_of(c);
  // While create_window is still running the spin does not know its window yet, so early messages
  // fall through to default handling here, as they do after destroy_spin has removed the property.
  if (!c || !s || s->window != w) {
    if (msg == kvp::WM_DESTROY) usr::remove_prop(w, kMainProperty);
    return usr::def_window_proc(w, msg, wp, lp);
  }
  // The coordinates are signed: with the mouse captured, a pointer left of or above the window
  // gives negative values, and a word of 0xFFFF must read as -1.
  const auto x = static_cast<std::int16_t>(lp & 0xFFFF), y = static_cast<std::int16_t>((lp >> 16) & 0xFFFF);
  gdi::Rect cr{};
  usr::get_client_rect(w, &cr);
  switch (msg) {
    // The direction flag must be set before Step, which reads it. The first step happens at once
    // and the timer adds the repeats; the parent hears EMN_SPINPRESS before EN_CHANGE.
    case kvp::WM_LBUTTONDOWN: {
      if (y < (cr.top + cr.bottom) / 2) {
        s->up = 1;
      } else {
        s->down = 1;
      }
      kvp::usr::set_capture(w);
      s->capturing = 1;
      if (c->edit) usr::set_focus(c->edit);
      s->Step(c);
      usr::set_timer(w, kRepeatTimer, kRepeatDelay, nullptr);
      usr::invalidate_rect(w, nullptr, false);
      const kvp::WPARAM cmd = (static_cast<kvp::WPARAM>(EMN_SPINPRESS) << 16) | (static_cast<kvp::WPARAM>(c->id) & 0xFFFF);
      if (c->parent) usr::send_message(c->parent, kvp::WM_COMMAND, cmd, reinterpret_cast<kvp::LPARAM>(c->edit));
      notify(c, kvp::EN_CHANGE);
      return 0;
    }
    case kvp::WM_TIMER:
      if (wp == kRepeatTimer) step_once(c, s);
      return 0;
    case kvp::WM_LBUTTONUP:
      s->up = s->down = 0;
      // The saved direction goes too, so a later move cannot bring back a press that has ended.
      s->savedUp = s->savedDown = 0;
      if (s->capturing) kvp::usr::release_capture();
      s->capturing = 0;
      usr::kill_timer(w, kRepeatTimer);
      usr::invalidate_rect(w, nullptr, false);
      return 0;
    case kvp::WM_MOUSEMOVE: {
      if (s->themed) {
        const bool inUp = inside(s->themed->GetSpinUpRect(), x, y);
        const bool inDown = inside(s->themed->GetSpinDownRect(), x, y);
        // Crossing from one half to the other clears the hover state so that the test below sees a
        // fresh entry and repaints; otherwise the highlight would stay on the old half.
        if ((inUp && s->hoverDown) || (inDown && s->hoverUp)) s->themed->SetMouseHover(0);
        s->hoverUp = inUp ? 1 : 0;
        s->hoverDown = inDown ? 1 : 0;
        s->themed->SetUpSpinHover(s->hoverUp);
        s->themed->SetDownSpinHover(s->hoverDown);
        if (!s->themed->IsMouseHovering()) {
          s->themed->SetMouseHover(1);
          usr::invalidate_rect(w, nullptr, false);
        }
        // A leave request is used up once WM_MOUSELEAVE arrives, so it is renewed on each move.
        usr::TrackMouseEvent t{sizeof(usr::TrackMouseEvent), kvp::TME_LEAVE, w, 0};
        usr::track_mouse_event(&t);
      }
      if (s->capturing) {
        const bool in = inside(&cr, x, y);
        // Leaving the window during a press parks the direction in the saved flags and shows the
        // buttons raised. Capture and timer go on, and coming back inside restores the direction.
        if (!in && (s->up || s->down)) {
          s->savedUp = s->up, s->savedDown = s->down;
          s->up = s->down = 0;
          usr::invalidate_rect(w, nullptr, false);
        } else if (in && !s->up && !s->down && (s->savedUp || s->savedDown)) {
          s->up = s->savedUp, s->down = s->savedDown;
          s->savedUp = s->savedDown = 0;
          usr::invalidate_rect(w, nullptr, false);
        }
      }
      return 0;
    }
    case kvp::WM_MOUSELEAVE:
      s->hoverUp = s->hoverDown = 0;
      if (s->themed) {
        s->themed->SetUpSpinHover(0);
        s->themed->SetDownSpinHover(0);
        s->themed->SetMouseHover(0);
      }
      usr::invalidate_rect(w, nullptr, false);
      return 0;
    case KV_WM_THEMECHANGED:
      // The service has to exist to receive the theme message, so it is created first and dropped
      // afterwards if themes turn out to be unsupported.
      if (!s->themed) s->themed = new CCTRL_DrawService_SpinControl(w);
      s->themed->PreMessageProcess(msg, wp, lp);
      if (KVXPThemeHelp::IsXpThemeSupported() != 1) {
        delete s->themed;
        s->themed = nullptr;
      }
      return 0;
    case kvp::WM_SETREDRAW:
      if (wp) usr::show_window(w, kvp::SW_HIDE);
      return 0;
    case kvp::WM_PAINT: {
      usr::PaintStruct ps{};
      kvp::HDC dc = usr::begin_paint(w, &ps);
      if (dc) paint_spin(c, s, dc, cr);
      usr::end_paint(w, &ps);
      return 0;
    }
    // Reached when the window goes without destroy_spin, for instance along with its parent edit.
    // The spin object itself survives with a null window, so a later destroy_spin only has to free
    // it.
    case kvp::WM_DESTROY:
      usr::kill_timer(w, kRepeatTimer);
      s->release();
      s->window = nullptr;
      usr::remove_prop(w, kMainProperty);
      return 0;
    default:
      return usr::def_window_proc(w, msg, wp, lp);
  }
}

}  // namespace

bool register_spin_class(kvp::HINSTANCE instance) {
  usr::WindowClass wc{};
  wc.proc = spin_proc;
  wc.windowExtra = 4;
  wc.instance = instance;
  wc.cursor = kvp::usr::load_stock_cursor(kvp::IDC_ARROW);
  wc.background = gdi::get_stock_object(kvp::WHITE_BRUSH);
  wc.className = u"spin";
  return usr::register_class(wc) != 0;
}

void unregister_spin_class(kvp::HINSTANCE instance) { usr::unregister_class(u"spin", instance); }

namespace {
// Hooked up before the library's attach registers the classes.
struct Hookup {
  Hookup() {
    kvshared::controls::add_class_registrar(
        u"spin", [] { return register_spin_class(kvshared::os::module_handle()); },
        [] { unregister_spin_class(kvshared::os::module_handle()); });
  }
};
// Objects with an init priority are constructed before ordinary static objects, lower numbers
// first.
__attribute__((init_priority(1900))) Hookup g_hookup;
}  // namespace

}  // namespace kvshared::editmask
