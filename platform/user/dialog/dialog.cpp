// Dialog templates, the "#32770" class, modal and modeless dialogs and the
// dialog keyboard.
#include "platform/user/dialog/dialog.h"
#include "platform/user/dialog/dialog_internal.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/res/resources.h"
#include "platform/ui/input.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/modal.h"
#include "platform/user/paint.h"

namespace kvp::usr {

namespace {

// ---- Reading templates ---------------------------------------------------------------------

class Reader {
 public:
  // Keeps a pointer to the caller's bytes and copies nothing, so they must outlive the Reader.
  Reader(const void* p, std::size_t n) : p_(static_cast<const std::uint8_t*>(p)), n_(n) {}
  bool ok() const { return ok_; }
  std::size_t pos() const { return at_; }
  // A failure sticks: once a read would pass the end, each later read gives 0 and ok() stays
  // false, so callers may read several fields and check once. at_ never exceeds n_, so the
  // subtraction cannot wrap, whereas at_ + k could.
  bool need(std::size_t k) {
    if (!ok_ || k > n_ - at_) ok_ = false;
    return ok_;
  }
  std::uint16_t u16() {
    if (!need(2)) return 0;
    // Put together byte by byte as little-endian, so the data needs no alignment: 0x34 0x12 gives
    // 0x1234.
    std::uint16_t v = static_cast<std::uint16_t>(p_[at_] | (p_[at_ + 1] << 8));
    at_ += 2;
    return v;
  }
  std::uint32_t u32() {
    // Two statements fix the order of the reads; within one expression the compiler could read the
    // high half first.
    std::uint32_t lo = u16();
    std::uint32_t hi = u16();
    return lo | (hi << 16);
  }
  std::int16_t s16() { return static_cast<std::int16_t>(u16()); }
  std::uint8_t u8() {
    if (!need(1)) return 0;
    return p_[at_++];
  }
  std::u16string sz() {
    std::u16string s;
    for (;;) {
      // At the end of the data u16 gives 0 as well, so a string without its terminator ends the
      // loop and leaves ok() false.
      char16_t c = u16();
      if (!ok_ || c == 0) break;
      s.push_back(c);
    }
    return s;
  }
  NameOrId name_or_id() {
    NameOrId r;
    if (!need(2)) return r;
    // Looks at the first word without consuming it. 0xFFFF announces a number in the next word;
    // any other value is already the first character of a name. A lone 0 therefore reads as an
    // empty name with isId false.
    std::uint16_t first = static_cast<std::uint16_t>(p_[at_] | (p_[at_ + 1] << 8));
    if (first == 0xFFFF) {
      u16();
      r.isId = true;
      r.id = u16();
    } else {
      r.name = sz();
    }
    return r;
  }
  void align4() {
    // Counts from the start of the template, not from the memory address: position 6 gets 2 bytes
    // of padding, position 8 none.
    std::size_t pad = (4 - (at_ & 3)) & 3;
    // A template may end without its last padding.
    at_ = std::min(n_, at_ + pad);
  }
  // Copies the data, so the parsed template does not depend on the source bytes; out stays
  // untouched when too few are left.
  void bytes(std::size_t k, std::vector<std::uint8_t>* out) {
    if (!need(k)) return;
    out->assign(p_ + at_, p_ + at_ + k);
    at_ += k;
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The counterpart of Reader: each method writes the layout that the method of the same name reads,
// low byte first.
class Writer {
 public:
  void u16(std::uint16_t v) {
    b_.push_back(static_cast<std::uint8_t>(v));
    b_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void u8(std::uint8_t v) { b_.push_back(v); }
  void sz(const std::u16string& s) {
    for (char16_t c : s) u16(c);
    u16(0);
  }
  void name_or_id(const NameOrId& n) {
    if (n.isId) {
      u16(0xFFFF);
      u16(n.id);
    } else {
      sz(n.name);
    }
  }
  void align4() {
    while (b_.size() & 3) b_.push_back(0);
  }
  // Moves the buffer out, so the Writer has done its work after this call.
  std::vector<std::uint8_t> take() { return std::move(b_); }

 private:
  std::vector<std::uint8_t> b_;
};

}  // namespace

// Fills a local template and moves it to out at the very end, so a failed parse leaves the
// caller's object as it was. build_dialog_template writes the same layout; a change in one needs
// the same change in the other.
bool parse_dialog_template(const void* bytes, std::size_t size, DialogTemplate* out) {
  if (!bytes || !out) return false;
  Reader r(bytes, size);
  DialogTemplate t;
  std::uint16_t count = 0;
  std::uint16_t first = r.u16();
  std::uint16_t second = r.u16();
  if (!r.ok()) return false;
  // The words 1 and 0xFFFF mark the extended form. In the plain form these four bytes are the
  // style, low word first, so a plain style of 0xFFFF0001 would be taken for extended.
  if (first == 1 && second == 0xFFFF) {
    t.extended = true;
    t.helpId = r.u32();
    t.exStyle = r.u32();
    t.style = r.u32();
  } else {
    t.style = static_cast<std::uint32_t>(first) | (static_cast<std::uint32_t>(second) << 16);
    t.exStyle = r.u32();
  }
  count = r.u16();
  t.x = r.s16();
  t.y = r.s16();
  t.cx = r.s16();
  t.cy = r.s16();
  t.menu = r.name_or_id();
  t.className = r.name_or_id();
  t.title = r.sz();
  // The font fields are present only with this style bit. Reading them without it would swallow
  // the start of the first item and shift all that follows.
  if (t.style & DS_SETFONT) {
    t.pointSize = r.u16();
    if (t.extended) {
      t.weight = r.u16();
      t.italic = r.u8();
      t.charset = r.u8();
    }
    t.face = r.sz();
  }
  if (!r.ok()) return false;
  for (std::uint16_t i = 0; i < count; ++i) {
    // Aligned before each item and not after it, so the last item needs no padding behind it.
    r.align4();
    DialogItemTemplate it;
    if (t.extended) {
      it.helpId = r.u32();
      it.exStyle = r.u32();
      it.style = r.u32();
    } else {
      // The plain form has style before extended style; the extended form has them the other way
      // round and a help id in front.
      it.style = r.u32();
      it.exStyle = r.u32();
    }
    it.x = r.s16();
    it.y = r.s16();
    it.cx = r.s16();
    it.cy = r.s16();
    // 32 bits wide in the extended form, 16 in the plain one; the wrong width would put the class
    // name out of step.
    it.id = t.extended ? r.u32() : r.u16();
    it.className = r.name_or_id();
    it.title = r.name_or_id();
    std::uint16_t extra = r.u16();
    // A size word of 6 means 4 bytes of data in a plain template and 6 in an extended one. A plain
    // 1 is less than the word itself and counts as no data.
    if (extra) {
      // Plain templates count the size word itself in the extra bytes.
      std::size_t k = t.extended ? extra : (extra >= 2 ? extra - 2u : 0u);
      r.bytes(k, &it.creationData);
    }
    // Checked per item, so a count larger than the data ends the loop at the first item that does
    // not fit.
    if (!r.ok()) return false;
    t.items.push_back(std::move(it));
  }
  *out = std::move(t);
  return true;
}

std::vector<std::uint8_t> build_dialog_template(const DialogTemplate& t) {
  Writer w;
  if (t.extended) {
    w.u16(1);
    w.u16(0xFFFF);
    w.u32(t.helpId);
    w.u32(t.exStyle);
    w.u32(t.style);
  } else {
    w.u32(t.style);
    w.u32(t.exStyle);
  }
  // Counts and positions are cut to the 16 bits the format has room for; negative positions come
  // back intact through s16.
  w.u16(static_cast<std::uint16_t>(t.items.size()));
  w.u16(static_cast<std::uint16_t>(t.x));
  w.u16(static_cast<std::uint16_t>(t.y));
  w.u16(static_cast<std::uint16_t>(t.cx));
  w.u16(static_cast<std::uint16_t>(t.cy));
  w.name_or_id(t.menu);
  w.name_or_id(t.className);
  w.sz(t.title);
  if (t.style & DS_SETFONT) {
    w.u16(t.pointSize);
    if (t.extended) {
      w.u16(t.weight);
      w.u8(t.italic);
      w.u8(t.charset);
    }
    w.sz(t.face);
  }
  for (const auto& it : t.items) {
    w.align4();
    if (t.extended) {
      w.u32(it.helpId);
      w.u32(it.exStyle);
      w.u32(it.style);
    } else {
      w.u32(it.style);
      w.u32(it.exStyle);
    }
    w.u16(static_cast<std::uint16_t>(it.x));
    w.u16(static_cast<std::uint16_t>(it.y));
    w.u16(static_cast<std::uint16_t>(it.cx));
    w.u16(static_cast<std::uint16_t>(it.cy));
    if (t.extended) w.u32(it.id);
    else w.u16(static_cast<std::uint16_t>(it.id));
    w.name_or_id(it.className);
    w.name_or_id(it.title);
    if (it.creationData.empty()) {
      w.u16(0);
    } else {
      // Mirrors the parser: 4 bytes of data are written with size 6 in the plain form, which
      // counts the size word, and with 4 in the extended one.
      w.u16(static_cast<std::uint16_t>(it.creationData.size() + (t.extended ? 0 : 2)));
      for (auto b : it.creationData) w.u8(b);
    }
  }
  return w.take();
}

// ---- Units ------------------------------------------------------------------------------------------

Size font_base_units(HFONT font) {
  // Measures on a memory DC, so no window is needed. A null font leaves the DC's own default font
  // in place, and that one is measured.
  HDC dc = gdi::create_compatible_dc(nullptr);
  HGDIOBJ old = font ? gdi::select_object(dc, font) : nullptr;
  gdi::TextMetric tm{};
  gdi::get_text_metrics(dc, &tm);
  static const char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  Size sz{0, 0};
  // The 52 letters are averaged by halving twice: a width of 390 gives 390 / 26 = 15, then (15 +
  // 1) / 2 = 8, which is the mean 7.5 rounded up; 364 gives 7.
  gdi::get_text_extent_point32(dc, kLetters, 52, &sz);
  // Puts the old font back before the DC goes, so the caller's font is no longer selected anywhere
  // and can be deleted later.
  if (old) gdi::select_object(dc, old);
  gdi::delete_dc(dc);
  // The mean width, rounded.
  return Size{(sz.cx / 26 + 1) / 2, tm.tmHeight};
}

std::int32_t get_dialog_base_units() {
  Size s = font_base_units(nullptr);
  // Width in the low word, height in the high word.
  return static_cast<std::int32_t>(make_lparam(s.cx, s.cy));
}

namespace {

// The product is formed in 64 bits so that it cannot overflow. 7 * 6 / 4 gives (42 + 2) / 4 = 11
// and -7 * 6 / 4 gives -11, so negative positions mirror positive ones. The rounding expects a
// positive divisor; the callers pass 4, 8 or 72.
std::int32_t mul_div(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  std::int64_t v = static_cast<std::int64_t>(a) * b;
  // Rounded half away from zero.
  std::int64_t q = (v >= 0 ? v + c / 2 : v - c / 2) / c;
  return static_cast<std::int32_t>(q);
}

// What a dialog keeps besides its window longs.
struct Dialog {
  // Font in use, which may belong to somebody else; ownsFont tells whether WM_NCDESTROY deletes
  // it.
  HFONT font = nullptr;
  bool ownsFont = false;
  // Pixel size of 4 horizontal and 8 vertical dialog units, replaced by measured values when the
  // dialog is created.
  Size units{8, 16};
  std::int32_t defId = IDOK;
  // The control that had the focus when the dialog was deactivated. It may be destroyed meanwhile,
  // so it is checked with is_window before use.
  HWND savedFocus = nullptr;
  bool modal = false;
  // Set by end_dialog together with result. run_dialog_indirect reads it to tell a dialog that
  // ended during WM_INITDIALOG from one that still needs its loop.
  bool ended = false;
  std::intptr_t result = 0;
};

// Offset of the Dialog pointer in the window's extra bytes. It must not overlap the DWLP_ slots,
// which def_dlg_proc writes on nearly every message.
constexpr std::int32_t kStateSlot = 24;

// Null until create_from_template has stored the pointer and again after WM_NCDESTROY, so callers
// have to check it.
Dialog* dialog_of(HWND w) { return reinterpret_cast<Dialog*>(get_window_long_ptr(w, kStateSlot)); }

// A nonzero result counts as handled, and a missing procedure as not handled. The window may be
// destroyed when this returns, so callers check is_window before they go on using it.
LRESULT call_dlgproc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp, bool* handled) {
  auto proc = reinterpret_cast<DLGPROC>(get_window_long_ptr(w, DWLP_DLGPROC));
  *handled = false;
  if (!proc) return 0;
  std::intptr_t r = proc(w, msg, wp, lp);
  *handled = r != 0;
  return r;
}

// For these messages the value the dialog procedure returns is itself the answer, such as a brush
// or a comparison result. For the others it only says "handled", and the answer is taken from
// DWLP_MSGRESULT.
bool returns_directly(std::uint32_t msg) {
  switch (msg) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG: return true;
    default: return false;
  }
}

// With a message, the control can decide for that very key whether it wants it; without one it
// describes itself in general.
std::uint32_t dlg_code(HWND w, Message* m = nullptr) {
  return static_cast<std::uint32_t>(send_message(w, WM_GETDLGCODE, m ? m->wParam : 0, reinterpret_cast<LPARAM>(m)));
}

std::uint32_t style_of(HWND w) { return static_cast<std::uint32_t>(get_window_long(w, GWL_STYLE)); }

// The default push button: the one DM_GETDEFID names.
HWND default_button(HWND dlg) {
  // Asked by message and not read from Dialog, so a dialog procedure can give its own answer. The
  // high word tells a real id from a plain 0.
  LRESULT r = send_message(dlg, DM_GETDEFID, 0, 0);
  if (hiword(static_cast<std::uintptr_t>(r)) != DC_HASDEFID) return nullptr;
  return get_dlg_item(dlg, loword(static_cast<std::uintptr_t>(r)));
}

// Moves the default look from one button to the other. The codes are checked first, so a control
// that is not a push button keeps its style, for example when the new id names an edit field.
void set_def_id(HWND dlg, Dialog& d, std::int32_t id) {
  HWND old = get_dlg_item(dlg, d.defId);
  if (old && (dlg_code(old) & DLGC_DEFPUSHBUTTON)) send_message(old, BM_SETSTYLE, BS_PUSHBUTTON, 1);
  d.defId = id;
  HWND now = get_dlg_item(dlg, id);
  if (now && (dlg_code(now) & DLGC_UNDEFPUSHBUTTON)) send_message(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
}

void focus_control(HWND ctl) {
  if (!ctl) return;
  set_focus(ctl);
  // Controls with a selection, such as edit fields, get all their text selected, so typing
  // replaces it.
  if (dlg_code(ctl) & DLGC_HASSETSEL) send_message(ctl, EM_SETSEL, 0, static_cast<LPARAM>(-1));
}

// The controls of a dialog in tab order: children in z-order, going into
// children with WS_EX_CONTROLPARENT (the DS_CONTROL dialogs inside it).
void collect(HWND parent, std::vector<HWND>& out) {
  for (HWND c = get_window(parent, GW_CHILD); c; c = get_window(c, GW_HWNDNEXT)) {
    std::uint32_t ex = static_cast<std::uint32_t>(get_window_long(c, GWL_EXSTYLE));
    // A visible, enabled container is replaced by its children and is not listed itself. A hidden
    // or disabled one is listed as a single entry, so its children stay out of reach of Tab and
    // mnemonics.
    if ((ex & WS_EX_CONTROLPARENT) && is_window_visible(c) && is_window_enabled(c)) collect(c, out);
    else out.push_back(c);
  }
}

bool can_take_focus(HWND c) {
  return is_window_visible(c) && is_window_enabled(c) && !(dlg_code(c) & DLGC_STATIC);
}

// The mnemonic of a text: the character after a single '&'.
char16_t mnemonic(const std::u16string& s) {
  // Stops one short of the end, so a trailing '&' marks nothing. In "Save && &Quit" the pair is
  // skipped as a literal '&' and the result is 'Q'.
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == u'&') {
      if (s[i + 1] == u'&') {
        ++i;
        continue;
      }
      char16_t c = s[i + 1];
      // Upper-cased for ASCII letters only, in the same way as the typed character in
      // handle_mnemonic; the two must agree.
      return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    }
  }
  return 0;
}

void press_button(HWND dlg, HWND button) {
  if (!button) return;
  // Notifies the dialog directly, as if the button had been clicked; the button itself gets no
  // message.
  send_message(dlg, WM_COMMAND, make_wparam(static_cast<std::uint16_t>(get_dlg_ctrl_id(button)), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

// Looks for the first visible, enabled control in tab order whose text carries the character. True
// means the key is used up, even where no focus moved.
bool handle_mnemonic(HWND dlg, char16_t ch) {
  char16_t want = (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - 32) : ch;
  std::vector<HWND> all;
  collect(dlg, all);
  for (std::size_t i = 0; i < all.size(); ++i) {
    HWND c = all[i];
    if (!is_window_visible(c) || !is_window_enabled(c)) continue;
    std::uint32_t code = dlg_code(c);
    // Controls that take characters hold the user's text, in which an '&' is no mnemonic.
    if (code & (DLGC_WANTCHARS)) continue;
    if (mnemonic(get_window_text(c)) != want) continue;
    if (code & DLGC_STATIC) {
      // A label gives the focus to the next control that takes it.
      for (std::size_t k = i + 1; k < all.size(); ++k) {
        if (can_take_focus(all[k])) {
          focus_control(all[k]);
          return true;
        }
      }
      return true;
    }
    if (code & DLGC_BUTTON) {
      std::uint32_t type = style_of(c) & BS_TYPEMASK;
      if (type == BS_GROUPBOX) continue;
      // The focus moves before the click, so the command handler already sees the button as the
      // focused control.
      set_focus(c);
      send_message(c, BM_CLICK, 0, 0);
      return true;
    }
    focus_control(c);
    return true;
  }
  return false;
}

HWND owning_dialog(HWND dlg, HWND w) {
  // The innermost dialog (the window whose children hold w) that is dlg or
  // inside it.
  HWND p = get_parent(w);
  while (p && p != dlg) {
    std::uint32_t ex = static_cast<std::uint32_t>(get_window_long(p, GWL_EXSTYLE));
    if (!(ex & WS_EX_CONTROLPARENT)) break;
    p = get_parent(p);
  }
  return dlg;
}

LRESULT dialog_class_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) { return def_dlg_proc(w, msg, wp, lp); }

struct ClassRegistrar {
  ClassRegistrar() {
    WindowClass existing{};
    // Leaves a class of this name alone if one is registered already.
    if (get_class_info(nullptr, u"#32770", &existing)) return;
    WindowClass wc{};
    wc.style = CS_DBLCLKS | CS_SAVEBITS | CS_GLOBALCLASS;
    wc.proc = dialog_class_proc;
    // The extra bytes hold the dialog procedure, the message result and the Dialog pointer;
    // without them none of these could be stored.
    wc.windowExtra = DLGWINDOWEXTRA;
    // Class backgrounds may be a colour index plus 1, so that index 0 differs from no background.
    wc.background = reinterpret_cast<void*>(static_cast<std::intptr_t>(15 + 1));  // COLOR_BTNFACE
    wc.className = u"#32770";
    register_class(wc);
  }
} g_classRegistrar;

// The answer may point into storage, so storage must live as long as the name is used. An unknown
// number gives null: the dialog itself then falls back to "#32770", while an item is skipped.
const char16_t* item_class(const NameOrId& n, std::u16string& storage) {
  if (!n.isId) {
    storage = n.name;
    return storage.c_str();
  }
  switch (n.id) {
    case kAtomButton: return u"Button";
    case kAtomEdit: return u"Edit";
    case kAtomStatic: return u"Static";
    case kAtomListBox: return u"ListBox";
    case kAtomScrollBar: return u"ScrollBar";
    case kAtomComboBox: return u"ComboBox";
    default: return nullptr;
  }
}

// Builds the window hidden, attaches the state, adds the controls, sends WM_INITDIALOG, and sets
// the focus and shows the window last. The order matters: the procedure must find all controls in
// place when it is initialized.
HWND create_from_template(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param,
                          bool modal) {
  auto d = std::make_unique<Dialog>();
  d->modal = modal;
  if (t.style & DS_SETFONT) {
    HDC screen = gdi::create_compatible_dc(nullptr);
    std::int32_t dpi = gdi::get_device_caps(screen, LOGPIXELSY);
    gdi::delete_dc(screen);
    // 9 points at 96 dpi give 9 * 96 / 72 = 12, passed as -12, since a negative height means the
    // character height without internal leading. A size of 0x7FFF is taken as 8 points, which
    // gives -11.
    std::int32_t height = -mul_div(t.pointSize == 0x7FFF ? 8 : t.pointSize, dpi > 0 ? dpi : 96, 72);
    // The two shell names are logical ones, so a real face is put in their place.
    std::u16string face = t.face == u"MS Shell Dlg" || t.face == u"MS Shell Dlg 2" ? u"Tahoma" : t.face;
    d->font = gdi::create_font(height, 0, 0, 0, t.weight ? t.weight : FW_NORMAL, t.italic, 0, 0,
                               t.charset ? t.charset : DEFAULT_CHARSET, 0, 0, 0, 0, face.c_str());
    d->ownsFont = d->font != nullptr;
  }
  // Has to follow the font: the units turn template positions into pixels. With units of 7 x 13 a
  // width of 100 becomes 175 pixels and a height of 50 becomes 81.
  d->units = font_base_units(d->font);
  const Size units = d->units;
  auto px = [units](std::int32_t v) { return mul_div(v, units.cx, 4); };
  auto py = [units](std::int32_t v) { return mul_div(v, units.cy, 8); };

  std::uint32_t style = t.style;
  std::uint32_t ex = t.exStyle;
  if (style & DS_MODALFRAME) ex |= WS_EX_DLGMODALFRAME;
  // A dialog embedded in another loses its caption, and the added style lets collect walk into it,
  // so its controls join the outer dialog's tab order.
  if (style & DS_CONTROL) {
    style &= ~(WS_CAPTION | WS_SYSMENU);
    ex |= WS_EX_CONTROLPARENT;
  }
  // The visible bit is remembered and taken off; otherwise the window would appear empty and fill
  // up before the user's eyes.
  bool visible = (style & WS_VISIBLE) != 0;
  style &= ~WS_VISIBLE;
  Rect r{0, 0, px(t.cx), py(t.cy)};
  // Grows the client size to the outer size around the origin, so left and top usually become
  // negative. Adding them to x and y at creation puts the client area, not the frame, at the
  // template's position.
  if (!(style & WS_CHILD)) adjust_window_rect_ex(&r, style, !t.menu.name.empty() || t.menu.isId, ex);
  std::int32_t x = px(t.x), y = py(t.y);
  // Template positions of owned windows count from the owner's client area, unless DS_ABSALIGN
  // makes them screen positions. A child needs no shift, as its position is relative to its parent
  // anyway.
  if (!(style & WS_CHILD) && owner && !(style & DS_ABSALIGN)) {
    Point o{0, 0};
    client_to_screen(owner, &o);
    x += o.x;
    y += o.y;
  }
  if (style & DS_CENTER) {
    Rect area{};
    if (owner && !(style & WS_CHILD)) get_window_rect(owner, &area);
    else get_window_rect(get_desktop_window(), &area);
    x = area.left + ((area.right - area.left) - (r.right - r.left)) / 2;
    y = area.top + ((area.bottom - area.top) - (r.bottom - r.top)) / 2;
  }
  std::u16string clsStore;
  const char16_t* cls = t.className.isId || !t.className.name.empty() ? item_class(t.className, clsStore) : u"#32770";
  if (!cls) cls = u"#32770";
  // Messages sent during this call find no Dialog yet, so def_dlg_proc does not pass them on: a
  // dialog procedure sees no WM_CREATE and starts with the later WM_SETFONT or WM_INITDIALOG.
  HWND w = create_window(ex, cls, t.title.c_str(), style, x + r.left, y + r.top, r.right - r.left, r.bottom - r.top,
                         owner, nullptr, instance, nullptr);
  if (!w) {
    // Dialog has no destructor that deletes the font, so it is done by hand while no window owns
    // the state.
    if (d->ownsFont) gdi::delete_object(d->font);
    return nullptr;
  }
  // From here the window owns the state, and def_dlg_proc deletes it on WM_NCDESTROY. The failure
  // path below therefore only destroys the window.
  Dialog* dp = d.release();
  set_window_long_ptr(w, kStateSlot, reinterpret_cast<std::intptr_t>(dp));
  set_window_long_ptr(w, DWLP_DLGPROC, reinterpret_cast<std::intptr_t>(proc));
  if (dp->font) send_message(w, WM_SETFONT, reinterpret_cast<WPARAM>(dp->font), 0);

  for (const auto& it : t.items) {
    std::u16string cs;
    const char16_t* icls = item_class(it.className, cs);
    if (!icls) continue;
    std::u16string title;
    if (!it.title.isId) title = it.title.name;
    std::uint32_t is = it.style | WS_CHILD;
    void* create = it.creationData.empty() ? nullptr : const_cast<std::uint8_t*>(it.creationData.data());
    // For a child window the menu parameter carries the control id. WS_EX_NOPARENTNOTIFY spares
    // the dialog a WM_PARENTNOTIFY per control.
    HWND c = create_window(it.exStyle | WS_EX_NOPARENTNOTIFY, icls, title.c_str(), is, px(it.x), py(it.y), px(it.cx),
                           py(it.cy), w, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(it.id)), instance, create);
    if (!c) {
      // With DS_NOFAILCREATE a control that cannot be made is left out; without it the whole
      // dialog fails.
      if (t.style & DS_NOFAILCREATE) continue;
      destroy_window(w);
      return nullptr;
    }
    if (dp->font) send_message(c, WM_SETFONT, reinterpret_cast<WPARAM>(dp->font), 0);
    // Taken from the created control, so the default id follows the template; if several buttons
    // claim the role, the last one wins.
    if ((dlg_code(c) & DLGC_DEFPUSHBUTTON)) dp->defId = static_cast<std::int32_t>(it.id);
  }
  // WM_INITDIALOG, then the focus on the first tab stop when it answers TRUE.
  HWND first = get_next_dlg_tab_item(w, nullptr, false);
  bool handled = false;
  LRESULT r0 = call_dlgproc(w, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param, &handled);
  // The procedure may have destroyed the dialog while it was initialized; dp is then gone too and
  // must not be touched.
  if (!is_window(w)) return nullptr;
  // The tab stop is looked up again, as the procedure may have hidden or disabled the one found
  // before. An answer of 0 means the procedure has set the focus itself.
  if (r0 && !(style & WS_CHILD)) focus_control(get_next_dlg_tab_item(w, nullptr, false));
  if (visible) {
    show_window(w, SW_SHOWNORMAL);
    update_window(w);
  }
  return w;
}

}  // namespace

// Uses the units measured at creation: with 7 x 13, left 4 becomes 7 and top 8 becomes 13. Fails
// for a window without dialog state.
bool map_dialog_rect(HWND dialog, Rect* rect) {
  Dialog* d = dialog_of(dialog);
  if (!d || !rect) return false;
  rect->left = mul_div(rect->left, d->units.cx, 4);
  rect->right = mul_div(rect->right, d->units.cx, 4);
  rect->top = mul_div(rect->top, d->units.cy, 8);
  rect->bottom = mul_div(rect->bottom, d->units.cy, 8);
  return true;
}

HWND create_dialog_indirect_param(HINSTANCE instance, const void* tmpl, std::size_t size, HWND owner, DLGPROC proc,
                                  LPARAM param) {
  DialogTemplate t;
  if (!parse_dialog_template(tmpl, size, &t)) {
    file::set_last_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Modeless: the caller gets the window back while it is still open and runs the message loop.
  // Tab, Enter and Escape work only if that loop calls is_dialog_message.
  return create_from_template(instance, t, owner, proc, param, false);
}

std::intptr_t dialog_box_indirect_param(HINSTANCE instance, const void* tmpl, std::size_t size, HWND owner,
                                        DLGPROC proc, LPARAM param) {
  return run_dialog_indirect(ModalKind::Dialog, instance, tmpl, size, owner, proc, param);
}

std::intptr_t run_dialog_indirect(ModalKind kind, HINSTANCE instance, const void* tmpl, std::size_t size, HWND owner,
                                  DLGPROC proc, LPARAM param) {
  DialogTemplate t;
  if (!parse_dialog_template(tmpl, size, &t)) {
    file::set_last_error(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // A modal dialog is shown from the start and owned by a top-level window.
  t.style |= WS_VISIBLE;
  t.style &= ~WS_CHILD;
  // The root is taken because the owner passed in may be a control; disabling the root blocks
  // input to everything inside it.
  HWND top = owner ? get_ancestor(owner, GA_ROOT) : nullptr;
  // Remembered so that an owner which was disabled before, perhaps by an outer dialog, is not
  // enabled when this one closes.
  bool ownerWasEnabled = top && is_window_enabled(top);
  HWND w = create_from_template(instance, t, top, proc, param, true);
  if (!w) return -1;
  Dialog* d = dialog_of(w);
  if (top && ownerWasEnabled) enable_window(top, false);
  std::intptr_t result = IDCANCEL;
  // The procedure may have called end_dialog during WM_INITDIALOG already; then the loop is
  // skipped and the stored result is used.
  if (d && !d->ended) {
    result = run_modal_loop(kind, w, IDCANCEL, [w](Message& m) { return is_dialog_message(w, &m); });
    // The state is looked up afresh, because the dialog may have been destroyed during the loop
    // and d would then point to freed memory.
    if (Dialog* dd = dialog_of(w); dd && dd->ended) result = dd->result;
  } else if (d) {
    result = d->result;
  }
  // The owner is enabled before the dialog is destroyed. In the other order the system would find
  // it disabled and activate some other window.
  if (top && ownerWasEnabled) enable_window(top, true);
  if (top) set_active_window(top);
  if (is_window(w)) destroy_window(w);
  return result;
}

HWND create_dialog_param(HINSTANCE instance, std::uint32_t id, HWND owner, DLGPROC proc, LPARAM param) {
  std::size_t size = 0;
  const void* p = res::find_binary(instance, RT_DIALOG, id, &size);
  if (!p) {
    file::set_last_error(1814 /*ERROR_RESOURCE_NAME_NOT_FOUND*/);
    return nullptr;
  }
  return create_dialog_indirect_param(instance, p, size, owner, proc, param);
}

std::intptr_t dialog_box_param(HINSTANCE instance, std::uint32_t id, HWND owner, DLGPROC proc, LPARAM param) {
  std::size_t size = 0;
  const void* p = res::find_binary(instance, RT_DIALOG, id, &size);
  if (!p) {
    file::set_last_error(1814);
    // -1 and not 0 stands for failure here, as the result is a number the dialog chooses.
    return -1;
  }
  return dialog_box_indirect_param(instance, p, size, owner, proc, param);
}

bool end_dialog(HWND dialog, std::intptr_t result) {
  Dialog* d = dialog_of(dialog);
  if (!d) return false;
  // The state is marked before the loop is told to end, since run_dialog_indirect reads the result
  // from it. The window is not destroyed here: for a modal dialog the function that ran the loop
  // does that, so the procedure can finish its current message on a living window.
  d->ended = true;
  d->result = result;
  if (d->modal) {
    show_window(dialog, SW_HIDE);
    end_modal_loop(dialog, result);
  }
  return true;
}

// The dialog procedure gets each message first; what it leaves unhandled gets the dialog behaviour
// below, and the rest goes to def_window_proc.
LRESULT def_dlg_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  Dialog* d = dialog_of(w);
  if (msg == WM_NCCREATE) return def_window_proc(w, msg, wp, lp);
  bool handled = false;
  // Cleared so that an earlier answer is not taken for this one. Messages sent to the dialog
  // meanwhile clear it as well, so a procedure should set DWLP_MSGRESULT right before it returns.
  set_window_long_ptr(w, DWLP_MSGRESULT, 0);
  LRESULT r = d ? call_dlgproc(w, msg, wp, lp, &handled) : 0;
  if (handled) {
    if (returns_directly(msg)) return r;
    return get_window_long_ptr(w, DWLP_MSGRESULT);
  }
  // The procedure may have destroyed the window, and with it d, so nothing below may run in that
  // case.
  if (!is_window(w)) return 0;
  switch (msg) {
    case WM_NCDESTROY: {
      if (d) {
        if (d->ownsFont) gdi::delete_object(d->font);
        // The slot is cleared so that later calls of dialog_of give null and not a freed pointer.
        set_window_long_ptr(w, kStateSlot, 0);
        delete d;
      }
      return def_window_proc(w, msg, wp, lp);
    }
    case WM_CLOSE: {
      HWND cancel = get_dlg_item(w, IDCANCEL);
      // Closing acts like the Cancel button, so a disabled Cancel also blocks it. A dialog without
      // that button still gets the command, with a null control.
      if (!cancel || is_window_enabled(cancel))
        post_message(w, WM_COMMAND, make_wparam(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID:
      // The id goes into the low word with the mark DC_HASDEFID above it: for IDOK the answer is
      // 0x534B0001.
      if (d && d->defId) return static_cast<LRESULT>(make_wparam(static_cast<std::uint16_t>(d->defId), DC_HASDEFID));
      return 0;
    case DM_SETDEFID:
      if (d) set_def_id(w, *d, static_cast<std::int32_t>(wp));
      return 1;
    case WM_NEXTDLGCTL: {
      // A nonzero lParam means that wParam is the control itself; otherwise wParam only gives the
      // direction, nonzero for the previous tab stop.
      HWND to = lp ? reinterpret_cast<HWND>(wp) : get_next_dlg_tab_item(w, get_focus(), wp != 0);
      focus_control(to);
      return 0;
    }
    case WM_ACTIVATE:
      if (d && loword(wp) == WA_INACTIVE) {
        HWND f = get_focus();
        // Only a focus inside this dialog is remembered, so one that has already moved to another
        // window does not replace it.
        if (f && is_child(w, f)) d->savedFocus = f;
      } else if (d) {
        HWND f = d->savedFocus && is_window(d->savedFocus) ? d->savedFocus : get_next_dlg_tab_item(w, nullptr, false);
        if (f) set_focus(f);
      }
      return 0;
    case WM_SETFOCUS: {
      // The dialog window does not keep the focus itself but hands it to the remembered control or
      // to the first tab stop.
      HWND f = d && d->savedFocus && is_window(d->savedFocus) ? d->savedFocus : get_next_dlg_tab_item(w, nullptr, false);
      if (f) focus_control(f);
      return 0;
    }
    case WM_SETFONT:
      if (d) d->font = reinterpret_cast<HFONT>(wp);
      return 0;
    case WM_GETFONT: return d ? reinterpret_cast<LRESULT>(d->font) : 0;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR: return def_window_proc(w, msg, wp, lp);
    case WM_COMMAND:
      return 0;
    default: return def_window_proc(w, msg, wp, lp);
  }
}

HWND get_next_dlg_tab_item(HWND dialog, HWND control, bool previous) {
  std::vector<HWND> all;
  collect(dialog, all);
  if (all.empty()) return nullptr;
  auto takes = [](HWND c) { return is_window_visible(c) && is_window_enabled(c) && (style_of(c) & WS_TABSTOP); };
  std::ptrdiff_t n = static_cast<std::ptrdiff_t>(all.size());
  std::ptrdiff_t at = -1;
  if (control) {
    auto it = std::find(all.begin(), all.end(), control);
    if (it != all.end()) at = it - all.begin();
  }
  // No control, or one that is not in the list: the search starts at the first entry, or at the
  // last one when going back.
  if (at < 0) {
    if (previous) {
      for (std::ptrdiff_t k = n - 1; k >= 0; --k)
        if (takes(all[static_cast<std::size_t>(k)])) return all[static_cast<std::size_t>(k)];
    } else {
      for (std::ptrdiff_t k = 0; k < n; ++k)
        if (takes(all[static_cast<std::size_t>(k)])) return all[static_cast<std::size_t>(k)];
    }
    return nullptr;
  }
  for (std::ptrdiff_t step = 1; step <= n; ++step) {
    // The second remainder keeps the index positive: with n = 5, at = 0 and one step back, (-1 % 5
    // + 5) % 5 = 4. The last step comes back to the control itself, so a sole tab stop is its own
    // successor.
    std::ptrdiff_t k = ((at + (previous ? -step : step)) % n + n) % n;
    HWND c = all[static_cast<std::size_t>(k)];
    if (takes(c)) return c;
  }
  return control;
}

HWND get_next_dlg_group_item(HWND dialog, HWND control, bool previous) {
  std::vector<HWND> all;
  collect(dialog, all);
  auto it = std::find(all.begin(), all.end(), control);
  // A control outside the dialog has no group, so the first tab stop is the answer.
  if (it == all.end()) return get_next_dlg_tab_item(dialog, nullptr, false);
  std::size_t at = static_cast<std::size_t>(it - all.begin());
  // The group: from the nearest WS_GROUP at or before the control to the
  // control before the next WS_GROUP.
  std::size_t first = at;
  while (first > 0 && !(style_of(all[first]) & WS_GROUP)) --first;
  std::size_t last = at;
  while (last + 1 < all.size() && !(style_of(all[last + 1]) & WS_GROUP)) ++last;
  std::size_t n = last - first + 1;
  for (std::size_t step = 1; step <= n; ++step) {
    // Wraps inside the group: with first = 2, three members and at = 2, one step back gives 2 + (0
    // + 3 - 1) % 3 = 4, the last member. n is added before the subtraction because these numbers
    // are unsigned.
    std::size_t k = previous ? first + ((at - first) + n - step % n) % n : first + ((at - first) + step) % n;
    HWND c = all[k];
    if (is_window_visible(c) && is_window_enabled(c)) return c;
  }
  return control;
}

// True means the message is used up, either by the dialog keyboard or by the dispatch at the end,
// so the caller must not dispatch it again. Where a case breaks out, the message takes the normal
// way to its window.
bool is_dialog_message(HWND dialog, Message* m) {
  if (!dialog || !m || !is_window(dialog)) return false;
  // Messages of windows outside the dialog are left to the caller.
  if (m->hwnd != dialog && !is_child(dialog, m->hwnd)) return false;
  HWND focus = m->hwnd;
  switch (m->message) {
    case WM_KEYDOWN: {
      std::uint32_t code = dlg_code(focus, m);
      // The control has claimed this very key, so none of the dialog's own key handling applies.
      if (code & DLGC_WANTMESSAGE) break;
      std::int32_t vk = static_cast<std::int32_t>(m->wParam);
      switch (vk) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          // get_key_state is negative while the key is down, so Shift+Tab goes backwards.
          focus_control(get_next_dlg_tab_item(dialog, focus, get_key_state(VK_SHIFT) < 0));
          return true;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          HWND next = get_next_dlg_group_item(dialog, focus, vk == VK_LEFT || vk == VK_UP);
          if (next && next != focus) {
            focus_control(next);
            std::uint32_t nc = dlg_code(next);
            // Among automatic radio buttons the selection follows the focus, so an arrow key also
            // clicks the button it reaches.
            if ((nc & DLGC_RADIOBUTTON) && (style_of(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
              send_message(next, BM_CLICK, 0, 0);
          }
          return true;
        }
        case VK_RETURN: {
          HWND target = nullptr;
          // A focused push button is pressed itself, even when another one is the default.
          if (code & DLGC_DEFPUSHBUTTON || code & DLGC_UNDEFPUSHBUTTON) target = focus;
          else target = default_button(dialog);
          // A disabled target gets no command, but the key is still used up.
          if (target && is_window_enabled(target)) {
            press_button(dialog, target);
          } else if (!target) {
            // There is no such button, yet the dialog still gets the command: with the default id
            // if it names one, otherwise with IDOK.
            LRESULT def = send_message(dialog, DM_GETDEFID, 0, 0);
            std::uint16_t id = hiword(static_cast<std::uintptr_t>(def)) == DC_HASDEFID
                                   ? loword(static_cast<std::uintptr_t>(def)) : static_cast<std::uint16_t>(IDOK);
            send_message(dialog, WM_COMMAND, make_wparam(id, BN_CLICKED), 0);
          }
          return true;
        }
        case VK_ESCAPE: {
          HWND cancel = get_dlg_item(dialog, IDCANCEL);
          // As with WM_CLOSE, a disabled Cancel button makes Escape do nothing.
          if (cancel && !is_window_enabled(cancel)) return true;
          send_message(dialog, WM_COMMAND, make_wparam(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
          return true;
        }
        default: break;
      }
      break;
    }
    case WM_CHAR: {
      std::uint32_t code = dlg_code(focus, m);
      // A control that takes characters gets the letter as text; elsewhere a plain letter works as
      // a mnemonic without Alt.
      if (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) break;
      char16_t c = static_cast<char16_t>(m->wParam);
      if (c == u'\t' || c == u'\r' || c == 0x1B) return true;  // the key did its work already
      if (handle_mnemonic(dialog, c)) return true;
      break;
    }
    case WM_SYSCHAR:
      // With Alt held the focused control is not asked, so mnemonics also work while an edit field
      // has the focus.
      if (handle_mnemonic(dialog, static_cast<char16_t>(m->wParam))) return true;
      break;
    default: break;
  }
  (void)owning_dialog;
  translate_message(m);
  dispatch_message(m);
  return true;
}

LRESULT send_dlg_item_message(HWND dialog, std::int32_t id, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  HWND c = get_dlg_item(dialog, id);
  // A missing control gives 0, which cannot be told from a control that answers 0.
  return c ? send_message(c, message, wParam, lParam) : 0;
}

std::u16string get_dlg_item_text(HWND dialog, std::int32_t id) {
  HWND c = get_dlg_item(dialog, id);
  return c ? get_window_text(c) : std::u16string();
}

bool set_dlg_item_text(HWND dialog, std::int32_t id, const char16_t* text) {
  HWND c = get_dlg_item(dialog, id);
  return c && set_window_text(c, text);
}

std::uint32_t get_dlg_item_int(HWND dialog, std::int32_t id, bool* ok, bool isSigned) {
  // Set to false first, so each early return below reports failure; a returned 0 is a real value
  // only when ok is true.
  if (ok) *ok = false;
  std::u16string s = get_dlg_item_text(dialog, id);
  std::size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  bool neg = false;
  if (isSigned && i < s.size() && s[i] == u'-') {
    neg = true;
    ++i;
  }
  if (i >= s.size() || s[i] < u'0' || s[i] > u'9') return 0;
  std::uint64_t v = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    v = v * 10 + static_cast<std::uint64_t>(s[i] - u'0');
    // Tested after each digit, so v cannot overflow 64 bits however long the text is. For signed
    // input the limit is one above the largest positive value, to let -2147483648 through.
    if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
  }
  while (i < s.size() && s[i] == u' ') ++i;
  // Only spaces may follow the digits: "12 " gives 12, "12a" fails.
  if (i != s.size()) return 0;
  // 2147483648 passed the limit above but is valid only with a minus sign.
  if (isSigned && !neg && v > 0x7FFFFFFFull) return 0;
  if (ok) *ok = true;
  // Negative numbers come back as two's complement: "-5" gives 0xFFFFFFFB, which the caller casts
  // to a signed type.
  return neg ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::uint32_t>(v);
}

bool set_dlg_item_int(HWND dialog, std::int32_t id, std::uint32_t value, bool isSigned) {
  // The same bits read differently: 0xFFFFFFFF is shown as "-1" when signed and as "4294967295"
  // otherwise.
  std::string s = isSigned ? std::to_string(static_cast<std::int32_t>(value)) : std::to_string(value);
  std::u16string u(s.begin(), s.end());
  return set_dlg_item_text(dialog, id, u.c_str());
}

bool check_dlg_button(HWND dialog, std::int32_t id, std::uint32_t check) {
  HWND c = get_dlg_item(dialog, id);
  if (!c) return false;
  send_message(c, BM_SETCHECK, check, 0);
  return true;
}

std::uint32_t is_dlg_button_checked(HWND dialog, std::int32_t id) {
  // A missing control answers 0, the same as an unchecked one.
  return static_cast<std::uint32_t>(send_dlg_item_message(dialog, id, BM_GETCHECK, 0, 0));
}

bool check_radio_button(HWND dialog, std::int32_t first, std::int32_t last, std::int32_t check) {
  bool any = false;
  // Ids without a control are skipped. If check lies outside the range, each button found is
  // cleared and the result is still true.
  for (std::int32_t id = first; id <= last; ++id) {
    HWND c = get_dlg_item(dialog, id);
    if (!c) continue;
    any = true;
    send_message(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return any;
}

namespace {
bool dir_list(HWND dialog, char16_t* spec, std::int32_t listId, std::int32_t staticId, std::uint32_t type, bool combo) {
  HWND list = listId ? get_dlg_item(dialog, listId) : nullptr;
  std::u16string s = spec && spec[0] ? spec : u"*";
  // Both separators are accepted, and the split below has to look for only one.
  std::replace(s.begin(), s.end(), u'\\', u'/');
  std::u16string folder, pattern = s;
  if (auto slash = s.rfind(u'/'); slash != std::u16string::npos) {
    // "docs\*.txt" splits into "docs" and "*.txt". A slash at the very start is kept as the folder
    // "/", since cutting it off would leave an empty folder, meaning the current one.
    folder = s.substr(0, slash == 0 ? 1 : slash);
    pattern = s.substr(slash + 1);
  }
  if (list) {
    send_message(list, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
    std::u16string full = folder.empty() ? pattern : folder + u"/" + pattern;
    // Drives are never listed, as their flag is masked out. An error counts as failure only if the
    // list stayed empty and a folder was named, so a pattern without matches in the current folder
    // still succeeds.
    if (send_message(list, combo ? CB_DIR : LB_DIR, type & ~DDL_DRIVES, reinterpret_cast<LPARAM>(full.c_str())) ==
            LB_ERR &&
        send_message(list, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0) == 0 && !folder.empty())
      return false;
  }
  if (staticId) {
    std::u16string shown = folder.empty() ? file::current_directory() : folder;
    set_dlg_item_text(dialog, staticId, shown.c_str());
  }
  // The caller's buffer keeps only the pattern.
  if (spec) {
    // The pattern is never longer than a non-empty spec, so it fits; an empty spec becomes "*" and
    // needs room for two units.
    std::copy(pattern.begin(), pattern.end(), spec);
    spec[pattern.size()] = 0;
  }
  return true;
}
}  // namespace

bool dlg_dir_list(HWND dialog, char16_t* spec, std::int32_t listId, std::int32_t staticId, std::uint32_t type) {
  return dir_list(dialog, spec, listId, staticId, type, false);
}
bool dlg_dir_list_combo_box(HWND dialog, char16_t* spec, std::int32_t comboId, std::int32_t staticId,
                            std::uint32_t type) {
  return dir_list(dialog, spec, comboId, staticId, type, true);
}

namespace {
// True stands for a folder or drive, false for a file. Failures are false too, but leave the
// buffer empty once it has been accepted.
bool dir_select(HWND dialog, char16_t* buffer, std::int32_t count, std::int32_t id, bool combo) {
  if (!buffer || count <= 0) return false;
  buffer[0] = 0;
  HWND list = get_dlg_item(dialog, id);
  if (!list) return false;
  const LRESULT at = send_message(list, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
  if (at < 0) return false;
  const LRESULT length = send_message(list, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(at), 0);
  if (length < 0) return false;
  // One unit more than the length, for the terminator the control writes; the resize afterwards
  // takes it off again.
  std::u16string item(static_cast<std::size_t>(length) + 1, u'\0');
  send_message(list, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(item.data()));
  item.resize(static_cast<std::size_t>(length));
  bool folder = true;
  std::u16string out;
  // Drives must be tested before folders, as both begin with '[': "[-c-]" becomes "c:", while
  // "[docs]" becomes "docs\" in the next branch.
  if (item.size() > 4 && item.compare(0, 2, u"[-") == 0 && item.compare(item.size() - 2, 2, u"-]") == 0) {
    out = item.substr(2, item.size() - 4) + u":";
  } else if (item.size() > 2 && item.front() == u'[' && item.back() == u']') {
    out = item.substr(1, item.size() - 2) + u"\\";
  } else {
    folder = false;
    // A file name without a dot gets one at its end: "README" becomes "README.".
    out = item.find(u'.') == std::u16string::npos ? item + u"." : item;
  }
  // Cut to leave room for the terminator: with count 4, "docs\" arrives as "doc".
  const std::size_t n = std::min(out.size(), static_cast<std::size_t>(count - 1));
  std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  buffer[n] = 0;
  return folder;
}
}  // namespace

bool dlg_dir_select_ex(HWND dialog, char16_t* buffer, std::int32_t count, std::int32_t listId) {
  return dir_select(dialog, buffer, count, listId, false);
}
bool dlg_dir_select_combo_box_ex(HWND dialog, char16_t* buffer, std::int32_t count, std::int32_t comboId) {
  return dir_select(dialog, buffer, count, comboId, true);
}

}  // namespace kvp::usr
