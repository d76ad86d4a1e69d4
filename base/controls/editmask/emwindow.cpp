// The "KVEDIT120" window procedure and the KVE_ exports.
#include <algorithm>
#include <cstring>

#include "base/controls/editmask/masks.h"
#include "base/controls/editmask/spin.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/paint.h"
#include "base/controls/kvcontrols.h"
#include "base/heap/kvheap.h"
#include "base/os/os.h"
#include "base/render/realtext.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ole/ole.h"
#include "platform/text/text.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"

namespace kvshared::editmask {
std::int32_t set_data_format(const char16_t* culture, EMC* c);
bool in_managed_host();
void set_in_managed_host();
}  // namespace kvshared::editmask

using namespace kvshared::editmask;
namespace usr = kvp::usr;

namespace {

constexpr const char16_t* kContextProperty = u"MAIN";
kvp::WNDPROC g_editProc = nullptr;

EMC* context_of(kvp::HWND window) {
  if (!window) return nullptr;
  auto block = static_cast<kvp::HGLOBAL>(usr::get_prop(window, kContextProperty));
  if (!block) return nullptr;
  auto* p = static_cast<EMC**>(kvp::gmem::global_lock(block));
  if (!p) return nullptr;
  EMC* c = *p;
  kvp::gmem::global_unlock(block);
  return c;
}

void attach(kvp::HWND window, EMC* c) {
  usr::add_atom(kContextProperty);
  kvp::HGLOBAL block = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, sizeof(EMC*));
  if (!block) return;
  auto* p = static_cast<EMC**>(kvp::gmem::global_lock(block));
  *p = c;
  kvp::gmem::global_unlock(block);
  usr::set_prop(window, kContextProperty, block);
}

void detach(kvp::HWND window) {
  auto block = static_cast<kvp::HGLOBAL>(usr::remove_prop(window, kContextProperty));
  if (block) kvp::gmem::global_free(block);
}

EMC* new_context(const EMCCreateInfo* info) {
  auto* c = static_cast<EMC*>(KvHeap_malloc(sizeof(EMC)));
  if (!c) return nullptr;
  std::memset(static_cast<void*>(c), 0, sizeof(EMC));
  c->context = info->context;
  c->pool = info->pool;
  c->maskType = info->maskType;
  c->displayOnly = info->flags & EMC_FLAG_DISPLAYONLY ? 1 : 0;
  c->autoskip = info->flags & EMC_FLAG_AUTOSKIP ? 1 : 0;
  c->insertNext = 1;
  c->dropAlign = info->dropAlign;
  std::copy(info->calendarColors, info->calendarColors + 5, c->calendarColors);
  c->maxLength = -1;
  c->mask = make_mask(c, info->maskType, info->mask);
  return c;
}

// The spin (flag bit 1) or else, for date masks, the drop-down calendar
// (bit 5); windowless contexts get the objects without windows.
void add_buttons(EMC* c, const EMCCreateInfo* info) {
  if (!c->mask) return;
  if (info->flags & EMC_FLAG_SPIN) {
    make_spin(c, info->spinIncrement, info->spinRange, info->codeTable);
    if (info->flags & EMC_FLAG_SPINCODETABLE) c->mask->codeTableSpin = 1;
  } else if ((info->flags & EMC_FLAG_DROPDOWN) &&
             (info->maskType == EMC_TYPE_DATE || info->maskType == EMC_TYPE_DATETIME)) {
    create_calendar(c);
  }
}

void free_context(EMC* c) {
  if (!c) return;
  if (c->mask) {
    destroy_spin(c);
    delete c->mask->codeTable;
    destroy_calendar(c);
    c->mask->Release(c);
    delete c->mask;
  }
  if (c->format.culture) KvHeap_free(c->format.culture);
  KvHeap_free(c);
}

KVEFormatResult* result_of(EMC* c, char16_t* text, bool windowless) {
  auto* r = static_cast<KVEFormatResult*>(c->context ? kvstg_alc(c->context, sizeof(KVEFormatResult), c->pool)
                                                     : KvHeap_malloc(sizeof(KVEFormatResult)));
  if (!r) return nullptr;
  *r = KVEFormatResult{};
  r->text = text;
  if (windowless) r->context = c;
  return r;
}

bool starts_with_no_case(const char16_t* text, const char16_t* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (!*text || kvp::text::char_lower(*text) != kvp::text::char_lower(*prefix)) return false;
  }
  return true;
}

std::int32_t set_mask(EMC* c, const char16_t* mask, std::int32_t type) {
  if (!c) return 1;
  if (type < 1 || type > 6) return 0;
  MaskBase* old = c->mask;
  if (old && (old->spin || old->calendar || old->codeTable) && type != c->maskType) return 0;
  MaskBase* fresh = make_mask(c, type, mask);
  if (!fresh) return 0;
  if (old) {
    fresh->codeTable = old->codeTable;
    fresh->spin = old->spin;
    fresh->calendar = old->calendar;
    fresh->codeTableSpin = old->codeTableSpin;
    old->Release(c);
    delete old;
  }
  c->mask = fresh;
  c->maskType = type;
  fresh->SetData(c, nullptr);
  if (!mask) return 0;
  for (const char16_t* keyword : {u"[currency", u"[date]", u"[time]", u"[date][time]", u"[date] [time]"}) {
    if (starts_with_no_case(mask, keyword)) return 1;
  }
  return fresh->mask() == mask || fresh->mask() == default_string_mask() ? 1 : 0;
}

// The spin window, or else the calendar's button.
kvp::HWND button_window(EMC* c) {
  if (!c->mask) return nullptr;
  if (c->mask->spin) return c->mask->spin->window;
  DropCalendar* d = calendar_of(c);
  return d ? d->button() : nullptr;
}

void place_buttons(EMC* c) {
  kvp::gdi::Rect wr{}, cr{};
  usr::get_window_rect(c->edit, &wr);
  if (!c->mask || wr.right <= wr.left || wr.bottom <= wr.top) return;
  usr::get_client_rect(c->edit, &cr);
  const std::int32_t width = kvp::gdi::get_system_metrics(kvp::SM_CXVSCROLL);
  if (MaskSpin* s = c->mask->spin) {
    for (kvp::HBITMAP& p : s->pictures) {
      if (p) kvp::gdi::delete_object(p);
      p = nullptr;
    }
    if (!s->window) return;
    usr::move_window(s->window, cr.right - width, cr.top, width, cr.bottom - cr.top, true);
    usr::show_window(s->window, kvp::SW_SHOW);
  } else if (DropCalendar* d = calendar_of(c)) {
    place_calendar(c);
    if (d->button()) usr::show_window(d->button(), kvp::SW_SHOW);
  }
}

kvp::LRESULT prev(EMC* c, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return usr::call_window_proc(c && c->previous ? c->previous : g_editProc, w, m, wp, lp);
}

// ---- Clipboard ---------------------------------------------------------------------

void copy(EMC* c) {
  Snapshot s = snapshot(c);
  const std::int32_t a = std::min(s.start, s.end), b = std::max(s.start, s.end);
  const std::u16string text = a == b ? s.text : s.text.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
  kvp::HGLOBAL block = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_ZEROINIT, (text.size() + 1) * sizeof(char16_t));
  if (!block) return;
  auto* p = static_cast<char16_t*>(kvp::gmem::global_lock(block));
  std::copy(text.begin(), text.end(), p);
  kvp::gmem::global_unlock(block);
  if (!kvp::clip::open_clipboard(c->edit)) {
    kvp::gmem::global_free(block);
    return;
  }
  kvp::clip::empty_clipboard();
  kvp::clip::set_clipboard_data(kvp::CF_UNICODETEXT, block);
  kvp::clip::close_clipboard();
}

std::int32_t paste(EMC* c) {
  Snapshot s = snapshot(c);
  const std::u16string before = s.text;
  if (!kvp::clip::open_clipboard(c->edit)) return 0;
  auto block = static_cast<kvp::HGLOBAL>(kvp::clip::get_clipboard_data(kvp::CF_UNICODETEXT));
  if (!block) {
    kvp::clip::close_clipboard();
    return 0;
  }
  const auto* p = static_cast<const char16_t*>(kvp::gmem::global_lock(block));
  std::u16string clip = p ? std::u16string(p) : std::u16string();
  kvp::gmem::global_unlock(block);
  kvp::clip::close_clipboard();
  if (clip.empty()) {
    caret_home(c);
    return 0;
  }
  std::int32_t a = std::min(s.start, s.end), b = std::max(s.start, s.end);
  if (a == b) {
    a = 0;
    b = static_cast<std::int32_t>(s.text.size());
  }
  std::u16string candidate = s.text.substr(0, static_cast<std::size_t>(a)) + clip + s.text.substr(static_cast<std::size_t>(b));
  const std::int32_t target = a + static_cast<std::int32_t>(clip.size());
  const std::size_t maskLength = c->mask->mask().size();
  switch (c->maskType) {
    case EMC_TYPE_NUMERIC:
    case EMC_TYPE_DECIMAL: {
      const EMDataFormat& f = format_of(c);
      std::u16string plain;
      for (char16_t ch : candidate) {
        if ((ch >= u'0' && ch <= u'9') || ch == f.decimal || ((ch == u'-' || ch == u'+') && plain.empty())) plain.push_back(ch);
      }
      const bool sign = !plain.empty() && (plain[0] == u'-' || plain[0] == u'+');
      if (!shIsValidRealWeb(plain.c_str(), f.decimal, f.thousands) || plain.size() > maskLength + (sign ? 1 : 0)) {
        beep();
        return 0;
      }
      c->mask->SetDataString(c, plain.c_str());
      break;
    }
    case EMC_TYPE_STRING: {
      if (!allow_exceed_mask_size() && candidate.size() > maskLength) {
        if (candidate.size() >= 2 && candidate.compare(candidate.size() - 2, 2, u"\r\n") == 0) candidate.resize(candidate.size() - 2);
        if (candidate.size() > maskLength) {
          beep();
          return 0;
        }
      }
      auto* sm = static_cast<StringMask*>(c->mask);
      const std::u16string data = sm->literal ? sm->strip(candidate) : candidate;
      c->mask->SetData(c, data.c_str());
      break;
    }
    default: {
      if (candidate.size() > maskLength) {
        beep();
        return 0;
      }
      if (!c->mask->SetDataString(c, candidate.c_str())) {
        beep();
        return 0;
      }
      break;
    }
  }
  Snapshot after = snapshot(c);
  if (after.text != before) notify(c, kvp::EN_CHANGE);
  const std::int32_t k = std::min<std::int32_t>(target, static_cast<std::int32_t>(after.text.size()));
  set_selection(c, k, k);
  return static_cast<std::int32_t>(clip.size());
}

// ---- Keys -----------------------------------------------------------------------------

bool down(std::int32_t vk) { return (usr::get_key_state(vk) & 0x8000) != 0; }

kvp::LRESULT on_key(EMC* c, kvp::HWND w, std::int32_t key, kvp::LPARAM lp) {
  MaskBase* m = c->mask;
  if (!m) {
    beep();
    return 0;
  }
  if (m->mask().empty()) return prev(c, w, kvp::WM_KEYDOWN, static_cast<kvp::WPARAM>(key), lp);
  const bool shift = down(kvp::VK_SHIFT), ctrl = down(kvp::VK_CONTROL);
  // Keys that change the value are refused while display only.
  const bool modifying = key == kvp::VK_BACK || key == kvp::VK_DELETE || (key == kvp::VK_INSERT && shift) ||
                         key == kvp::VK_UP || key == kvp::VK_DOWN;
  if (c->displayOnly && modifying) {
    if (key == kvp::VK_DELETE && shift) copy(c);
    beep();
    return 0;
  }
  switch (key) {
    case kvp::VK_BACK:
      return m->OnBackspace(c, static_cast<kvp::WPARAM>(key), lp) ? 0 : prev(c, w, kvp::WM_KEYDOWN, static_cast<kvp::WPARAM>(key), lp);
    case kvp::VK_END:
      return prev(c, w, kvp::WM_KEYDOWN, static_cast<kvp::WPARAM>(key), lp);
    case kvp::VK_HOME:
      if (shift) return prev(c, w, kvp::WM_KEYDOWN, static_cast<kvp::WPARAM>(key), lp);
      caret_home(c);
      return 0;
    case kvp::VK_ESCAPE:
      caret_home(c);
      return 0;
    case kvp::VK_LEFT:
      if (shift) return prev(c, w, kvp::WM_KEYDOWN, static_cast<kvp::WPARAM>(key), lp);
      press(c, false, m->StepsLeft(c, 0));
      return 0;
    case kvp::VK_RIGHT:
      if (shift) return prev(c, w, kvp::WM_KEYDOWN, static_cast<kvp::WPARAM>(key), lp);
      press(c, true, m->StepsRight(c));
      return 0;
    case kvp::VK_UP:
    case kvp::VK_DOWN:
      if (m->spin) {
        spin_key(c, key == kvp::VK_UP);
        return 0;
      }
      if (calendar_of(c)) {
        if (auto* dm = dynamic_cast<DateTimeMask*>(m)) dm->arrow_step(c, key == kvp::VK_UP);
        return 0;
      }
      return prev(c, w, kvp::WM_KEYDOWN, static_cast<kvp::WPARAM>(key), lp);
    case kvp::VK_F4:
      calendar_key(c);
      return 0;
    case kvp::VK_INSERT:
      if (shift) {
        paste(c);
        mark_modified(c);
        return 0;
      }
      if (ctrl) copy(c);
      return prev(c, w, kvp::WM_KEYDOWN, static_cast<kvp::WPARAM>(key), lp);
    case kvp::VK_DELETE:
      if (shift) copy(c);
      return m->OnDelete(c, static_cast<kvp::WPARAM>(key), lp) ? 0 : prev(c, w, kvp::WM_KEYDOWN, static_cast<kvp::WPARAM>(key), lp);
    case kvp::VK_DECIMAL:
      if (c->maskType == EMC_TYPE_NUMERIC || c->maskType == EMC_TYPE_DECIMAL) {
        return m->OnChar(c, format_of(c).decimal, lp) ? 0 : prev(c, w, kvp::WM_KEYDOWN, static_cast<kvp::WPARAM>(key), lp);
      }
      return 0;
    default:
      return 0;
  }
}

kvp::LRESULT on_char(EMC* c, kvp::HWND w, kvp::WPARAM wp, kvp::LPARAM lp) {
  const auto ch = static_cast<char16_t>(wp);
  if (c->displayOnly) {
    // Copying leaves the value alone; everything else would change it.
    if (ch == 3) {
      copy(c);
    } else {
      beep();
    }
    return 0;
  }
  if (!c->mask) {
    beep();
    return 0;
  }
  if (ch == 3) {
    copy(c);
    return 0;
  }
  if (ch == 22) {
    paste(c);
    mark_modified(c);
    return 0;
  }
  if (ch == 24) {
    copy(c);
    c->mask->ClearSelection(c, 24, 0, 1);
    mark_modified(c);
    return 0;
  }
  if (ch == 8) {
    if (c->maskType == EMC_TYPE_STRING && c->mask->mask().empty()) return prev(c, w, kvp::WM_CHAR, wp, lp);
    return 0;
  }
  std::uint8_t keys[256] = {};
  usr::get_keyboard_state(keys);
  const std::uint8_t savedShift = keys[kvp::VK_SHIFT];
  keys[kvp::VK_SHIFT] = 0;
  usr::set_keyboard_state(keys);
  const std::int32_t consumed = c->mask->OnChar(c, ch, lp);
  usr::get_keyboard_state(keys);
  if (!consumed || down(kvp::VK_SHIFT) || savedShift) {
    keys[kvp::VK_SHIFT] = savedShift;
    usr::set_keyboard_state(keys);
  }
  return consumed ? 0 : prev(c, w, kvp::WM_CHAR, wp, lp);
}

kvp::LRESULT edit_mask_proc(kvp::HWND w, std::uint32_t msg, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (msg == kvp::WM_CREATE) {
    const kvp::LRESULT r = usr::call_window_proc(g_editProc, w, msg, wp, lp);
    if (r == -1) return r;
    const auto* cs = reinterpret_cast<const usr::CreateStruct*>(lp);
    const auto* info = cs ? static_cast<const EMCCreateInfo*>(cs->createParams) : nullptr;
    if (!info) return r;
    EMC* c = new_context(info);
    if (!c) return r;
    c->edit = w;
    c->parent = usr::get_parent(w);
    c->previous = g_editProc;
    c->id = reinterpret_cast<std::intptr_t>(cs->menu);
    const std::u16string parentClass = c->parent ? usr::get_class_name(c->parent).substr(0, 50) : std::u16string();
    std::u16string lowered = parentClass;
    for (char16_t& ch : lowered) ch = kvp::text::char_lower(ch);
    c->secondBuild = lowered.find(u"kvrpnet") != std::u16string::npos ? 1 : 0;
    attach(w, c);
    add_buttons(c, info);
    set_format_rect(c);
    if (c->mask) c->mask->SetDataString(c, info->initialText);
    return r;
  }
  EMC* c = context_of(w);
  if (!c) return usr::call_window_proc(g_editProc, w, msg, wp, lp);
  switch (msg) {
    case kvp::WM_DESTROY: {
      detach(w);
      free_context(c);
      return usr::call_window_proc(g_editProc, w, msg, wp, lp);
    }
    case kvp::WM_MOVE:
      if (c->mask && c->mask->codeTable) c->mask->codeTable->current = 0;
      break;
    case kvp::WM_SIZE:
      place_buttons(c);
      break;
    case kvp::WM_SETFOCUS:
      if (kvp::HWND b = button_window(c)) usr::invalidate_rect(b, nullptr, true);
      break;
    case kvp::WM_PAINT:
      if (c->mask && c->mask->spin && c->mask->spin->window) {
        usr::show_window(c->mask->spin->window, kvp::SW_SHOW);
        usr::invalidate_rect(c->mask->spin->window, nullptr, true);
        usr::update_window(c->mask->spin->window);
      } else if (kvp::HWND b = button_window(c)) {
        usr::show_window(b, kvp::SW_SHOW);
        usr::invalidate_rect(b, nullptr, true);
        usr::update_window(b);
      }
      break;
    case kvp::WM_LBUTTONDOWN:
    case kvp::WM_LBUTTONDBLCLK:
      if (kvp::HWND b = button_window(c)) {
        set_format_rect(c);
        usr::invalidate_rect(b, nullptr, true);
      }
      break;
    case kvp::WM_KILLFOCUS: {
      Snapshot s = snapshot(c);
      c->savedStart = s.start;
      c->savedEnd = s.end;
      break;
    }
    case kvp::WM_WININICHANGE:
      load_process_format();
      break;
    case kvp::EM_SETSEL: {
      prev(c, w, msg, wp, lp);
      prev(c, w, kvp::EM_SCROLLCARET, 0, 0);
      Snapshot s = snapshot(c);
      c->savedStart = s.start;
      c->savedEnd = s.end;
      return 0;
    }
    case kvp::EM_LIMITTEXT:
      if (c->mask && wp < c->mask->mask().size()) c->maxLength = static_cast<std::int32_t>(wp);
      break;
    case kvp::EM_SETREADONLY:
      c->displayOnly = 0;
      break;
    case kvp::WM_KEYDOWN:
      return on_key(c, w, static_cast<std::int32_t>(wp), lp);
    case kvp::WM_CHAR:
      return on_char(c, w, wp, lp);
    case kvp::WM_LBUTTONUP: {
      const kvp::LRESULT r = prev(c, w, msg, wp, lp);
      if (c->mask) c->mask->OnMouseUp(c, wp, lp);
      return r;
    }
    case kvp::WM_CUT:
      if (c->displayOnly || !c->mask) {
        beep();
        return 0;
      }
      copy(c);
      c->mask->ClearSelection(c, 0, 0, 1);
      mark_modified(c);
      return 0;
    case kvp::WM_COPY:
      copy(c);
      return 0;
    case kvp::WM_PASTE: {
      if (c->displayOnly || !c->mask) {
        beep();
        return 0;
      }
      const std::int32_t n = paste(c);
      mark_modified(c);
      return n;
    }
    case kvp::WM_CLEAR:
      if (c->displayOnly || !c->mask) {
        beep();
        return 0;
      }
      c->mask->ClearSelection(c, 0, 0, 1);
      return 0;
    default:
      break;
  }
  return prev(c, w, msg, wp, lp);
}

}  // namespace

namespace kvshared::editmask {

bool register_edit_class(kvp::HINSTANCE instance) {
  usr::WindowClass edit{};
  if (!usr::get_class_info(nullptr, u"edit", &edit)) return false;
  g_editProc = edit.proc;
  usr::WindowClass wc = edit;
  wc.style |= 0x4000;
  wc.proc = edit_mask_proc;
  wc.instance = instance;
  wc.menuName = nullptr;
  wc.className = u"KVEDIT120";
  // The data format is read at its first use: the settings services are
  // not constructed yet while the library attaches.
  return usr::register_class(wc) != 0;
}

void unregister_edit_class(kvp::HINSTANCE instance) { usr::unregister_class(u"KVEDIT120", instance); }

namespace {
// Hooked up before the library's attach (which runs at priority 2000)
// registers the classes.
struct Hookup {
  Hookup() {
    kvshared::controls::add_class_registrar(
        u"KVEDIT120", [] { return register_edit_class(kvshared::os::module_handle()); },
        [] { unregister_edit_class(kvshared::os::module_handle()); });
  }
};
__attribute__((init_priority(1900))) Hookup g_hookup;
}  // namespace

}  // namespace kvshared::editmask

// ---- Exports ----------------------------------------------------------------------------

extern "C" {

KVEFormatResult* KVE_FmtFormatData(kvp::HWND window, const void* value) {
  EMC* c = context_of(window);
  if (!c || !c->mask) return nullptr;
  return result_of(c, c->mask->FormatData(c, value), false);
}

void* KVE_FmtGetData(kvp::HWND window) {
  EMC* c = context_of(window);
  if (!c || !c->mask) return nullptr;
  if (c->maskType == EMC_TYPE_NUMERIC || c->maskType == EMC_TYPE_DECIMAL) return c->mask->GetData(c);
  return c->mask->GetValue(c);
}

void KVE_FmtSetData(kvp::HWND window, const void* value) {
  EMC* c = context_of(window);
  if (c && c->mask) c->mask->SetData(c, value);
}

void KVE_FmtSetDataString(kvp::HWND window, const char16_t* text) {
  EMC* c = context_of(window);
  if (c && c->mask) c->mask->SetDataString(c, text);
}

std::int32_t KVE_FmtSetMask(kvp::HWND window, const char16_t* mask, std::int32_t type) {
  return set_mask(context_of(window), mask, type);
}

std::int32_t KVE_FmtGetDataType(kvp::HWND window) {
  EMC* c = context_of(window);
  return c ? c->maskType : 0;
}

void KVE_SetAutoskip(kvp::HWND window, std::int32_t flag) {
  if (EMC* c = context_of(window)) c->autoskip = flag;
}

void KVE_SetDisplayOnly(kvp::HWND window, std::int32_t flag) {
  if (EMC* c = context_of(window)) c->displayOnly = flag ? 1 : 0;
}

void KVE_ResetPositionalInfo(kvp::HWND window) {
  if (EMC* c = context_of(window)) c->savedStart = c->savedEnd = 0;
}

void KVE_UtilSetFormatRect(kvp::HWND window) { set_format_rect(context_of(window)); }

void KVE_SetDropAlign(kvp::HWND window, std::int32_t align) {
  if (EMC* c = context_of(window)) c->dropAlign = align;
}

void KVE_SetCalendarColor(kvp::HWND window, std::uint32_t color, std::int32_t index) {
  EMC* c = context_of(window);
  if (c && index >= 0 && index < 5) c->calendarColors[index] = color;
}

EMC* KVE_CreateEMC_NoWinHandle(const EMCCreateInfo* info) {
  EMC* c = info ? new_context(info) : nullptr;
  if (c) add_buttons(c, info);
  return c;
}

void KVE_DestroyEMC(EMC* context) { free_context(context); }

std::int32_t KVE_FmtSetMask_NoWinHandle(EMC* context, const char16_t* mask, std::int32_t type) {
  return set_mask(context, mask, type);
}

KVEFormatResult* KVE_FmtFormatData_NoWinHandle(EMC* context, const void* value, const EMCCreateInfo* info) {
  if (!context) context = info ? new_context(info) : nullptr;
  if (!context) return nullptr;
  if (!context->mask) return result_of(context, nullptr, true);
  return result_of(context, context->mask->FormatData(context, value), true);
}

KVEFormatResult* KVE_FormatData_NoWinHandle(EMC* context, const void* value) {
  if (!context || !context->mask) return nullptr;
  return result_of(context, context->mask->FormatData(context, value), true);
}

void KVE_FmtSetDataString_NoWinHandle(EMC* context, const char16_t* text) {
  if (context && context->mask) context->mask->SetDataString(context, text);
}

void* KVE_FmtGetData_NoWinHandle(EMC* context) {
  if (!context || !context->mask) return nullptr;
  return context->mask->GetValue(context);
}

std::int32_t KVE_Set_DataFmt(const char16_t* culture, EMC* context) { return set_data_format(culture, context); }

void KVE_SetInKVNET(void) { set_in_managed_host(); }
void KVE_Init(void) {}
void KVE_SpinWndProc(void) {}

// ---- Spin and drop-down buttons ----------------------------------------------------------

void KVE_CreateSpin(kvp::HWND window) {
  EMC* c = context_of(window);
  if (!c || !c->mask || c->mask->spin) return;
  make_spin(c, 0, nullptr, nullptr);
  set_format_rect(c);
}

void KVE_DestroySpin(kvp::HWND window) {
  EMC* c = context_of(window);
  if (!c || !c->mask || !c->mask->spin) return;
  destroy_spin(c);
  set_format_rect(c);
}

void KVE_SetSpin(kvp::HWND window, std::int32_t increment, const char16_t* range, const char16_t* codes,
                 std::uint32_t options) {
  EMC* c = context_of(window);
  if (!c || !c->mask || !c->mask->spin) return;
  c->mask->spin->SetSpin(c, increment, range, codes);
  c->mask->codeTableSpin = (options >> 27) & 1;
}

void KVE_SetSpinBkColor(kvp::HWND window, std::uint32_t color) {
  EMC* c = context_of(window);
  if (c && c->mask && c->mask->spin) c->mask->spin->background = color;
}

std::int32_t KVE_GetSpinWidth(void) { return kvp::gdi::get_system_metrics(kvp::SM_CXVSCROLL); }

std::int32_t KVE_SpinRangeCompare(kvp::HWND window, const void* first, const void* second) {
  EMC* c = context_of(window);
  if (!c || !c->mask || !c->mask->spin) return 0;
  return c->mask->spin->RangeCompare(c, first, second);
}

std::int32_t KVE_SpinDateRange(void) { return 0; }

void KVE_PaintSpin(kvp::HWND window, kvp::HDC dc, const kvp::gdi::Rect* rect) {
  EMC* c = context_of(window);
  if (!c || !c->mask || !c->mask->spin || !dc || !rect) return;
  paint_spin(c, c->mask->spin, dc, *rect);
}

std::int32_t KVE_PaintSpinOnce(const kvp::gdi::Rect* rect, kvp::HDC dc) {
  if (!rect || !dc) return 0;
  return kvshared::editmask::paint_spin_once(*rect, dc) & 0xFFFF;
}

void KVE_CreateBuddy(kvp::HWND window) {
  EMC* c = context_of(window);
  if (!c || !c->mask || c->mask->calendar || (c->maskType != EMC_TYPE_DATE && c->maskType != EMC_TYPE_DATETIME)) return;
  create_calendar(c);
  set_format_rect(c);
}

void KVE_DestroyBuddy(kvp::HWND window) {
  EMC* c = context_of(window);
  if (!calendar_of(c)) return;
  destroy_calendar(c);
  set_format_rect(c);
}

void KVE_PaintBuddy(kvp::HWND window, kvp::HDC dc, const kvp::gdi::Rect* rect, std::int32_t pressed) {
  if (DropCalendar* d = calendar_of(context_of(window))) {
    if (dc) d->Paint(dc, rect, pressed);
  }
}

std::int32_t KVE_PaintBuddyOnce(const kvp::gdi::Rect* rect, kvp::HDC dc) {
  if (!rect || !dc) return 0;
  return kvshared::editmask::paint_buddy_once(*rect, dc) & 0xFFFF;
}

std::int32_t KVE_GetBuddyWidth(kvp::HWND window) {
  return calendar_of(context_of(window)) ? kvp::gdi::get_system_metrics(kvp::SM_CXVSCROLL) : 0;
}

std::int32_t KVE_Dropdown(kvp::HWND window) {
  DropCalendar* d = calendar_of(context_of(window));
  return d ? d->open() : 0;
}

std::int32_t KVE_BuddyIsDown(kvp::HWND window) {
  if (!window) return 0;
  DropCalendar* d = calendar_of(context_of(window));
  return d ? d->dropped() : 0;
}

}  // extern "C"
