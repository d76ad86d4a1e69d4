// The palette: commands read from a settings store, four to a row, opened
// beside a toolbar item; the pick is reported like a menu command.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/image/osimage.h"
#include "base/settings/settings.h"
#include "base/strings/kvstgstr.h"
#include "base/values/values.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/input.h"
#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "platform/user/timer.h"
#include "vm/window/fndropgrid.h"
#include "vm/window/fngridparts.h"

namespace {

using kvvm::fn::ctl_seams;
using kvvm::fn::FN_TOOLITEM;
using namespace kvvm::fn::grid;

constexpr const char16_t* kController = u"CPalette32_100";
constexpr const char16_t* kPopup = u"KVCPaletteChild110";
constexpr std::int32_t kPerRow = 4;
// Names are three digits, so 999 is the highest index that can be written and the read loop stops
// there.
constexpr std::int32_t kMaxItems = 1000;
constexpr std::int32_t kGrowBy = 16;

// Holds one reference to each of its four strings, given up when the controller window is
// destroyed. The array is grown with realloc, which moves items as raw bytes, so members must stay
// plain data.
struct PaletteItem {
  ISH_String* kind;
  ISH_String* first;
  ISH_String* commandId;
  ISH_String* label;
  kvp::gdi::Rect rect;
};

// One block shared by the controller window and its popup; the controller allocates and frees it,
// the popup only borrows it. It comes from calloc and goes with free, so no constructor or
// destructor runs and members must be valid when zeroed.
struct PaletteState {
  Controller c;  // popup, toolbar, pressed and closed flags
  FN_PaletteSettings* settings;
  kvp::HWND controller, tips, notify;
  std::int32_t count, capacity, perRow;
  std::int32_t selected, hot;
  bool hotOn;
  std::uint16_t itemId;
  kvp::gdi::Rect itemRect;
  std::uint16_t direction;
  std::int32_t width, height;
  PaletteItem* items;
};

// Both window procedures keep the shared state in their window's slot 0; null means not attached
// yet or already torn down.
PaletteState* state_of(kvp::HWND w) { return reinterpret_cast<PaletteState*>(kvp::usr::get_window_long_ptr(w, 0)); }

// A null string or one without text reads as empty, so callers can use the result unchecked.
const char16_t* text_of(ISH_String* s) {
  const char16_t* t = nullptr;
  if (s) s->GetText(&t);
  return t ? t : u"";
}
ISH_String* make_string(const std::u16string& text) {
  ISH_String* out = nullptr;
  CreateString(text.c_str(), &out);
  return out;
}
void release(ISH_String* s) {
  if (s) s->Release();
}
// Keeps the low 16 bits, the width of a command id: a stored 65537 becomes 1.
std::uint16_t command_of(const PaletteItem& item) {
  return static_cast<std::uint16_t>(kvstg_atoul_imp(text_of(item.commandId)) & 0xFFFF);
}

bool disabled(const PaletteState* s, std::uint16_t id, bool byToolbar) {
  return command_disabled(s->notify, s->c.toolbar, id, byToolbar);
}

// Gives the index of the enabled item under the point, or -1. A disabled item counts as a miss, so
// it can be neither raised, pressed nor picked.
std::int32_t hit(const PaletteState* s, kvp::LPARAM lp) {
  const kvp::gdi::Point p = point_of(lp);
  for (std::int32_t i = 0; i < s->count; ++i) {
    if (!inside(s->items[i].rect, p)) continue;
    return disabled(s, command_of(s->items[i]), true) ? -1 : i;
  }
  return -1;
}

// Appends an item: false when the array cannot grow.
bool append(PaletteState* s, const std::u16string& kind, const std::u16string& first, const std::u16string& id,
            const std::u16string& label) {
  if (s->count == s->capacity) {
    auto* grown_ = static_cast<PaletteItem*>(std::realloc(s->items, sizeof(PaletteItem) * (s->capacity + kGrowBy)));
    // On failure realloc leaves the old block alone, and the state still points to it with its old
    // capacity, so the items already added survive.
    if (!grown_) return false;
    s->items = grown_;
    s->capacity += kGrowBy;
  }
  // The rectangle stays empty until lay_out fills it.
  s->items[s->count++] = PaletteItem{make_string(kind), make_string(first), make_string(id), make_string(label), {}};
  return true;
}

}  // namespace

namespace kvvm::fn {

// Reads values named "000", "001" and so on until one is missing, and hands each one's four fields
// to the callback. Returns how many the callback accepted; a null settings object or a missing key
// gives 0.
std::int32_t palette_read_items(FN_PaletteSettings* settings, void* out,
                                bool (*add)(void*, const std::u16string&, const std::u16string&,
                                            const std::u16string&, const std::u16string&)) {
  if (!settings) return 0;
  ISH_Registry* root = nullptr;
  if (settings->GetInterface(IID_FN_PaletteKey, reinterpret_cast<void**>(&root)) < 0 || !root) return 0;
  ISH_String* path = make_string(u"Palettes\\Palette1");
  ISH_Registry* key = nullptr;
  const kvp::HRESULT opened = root->OpenKey(path, 0x20019, &key);
  release(path);
  std::int32_t n = 0;
  if (opened >= 0 && key) {
    for (std::int32_t i = 0; i < kMaxItems; ++i) {
      // Index 47 gives "047": 47 / 100 is 0, 47 / 10 % 10 is 4 and 47 % 10 is 7.
      char16_t name[4] = {static_cast<char16_t>(u'0' + i / 100), static_cast<char16_t>(u'0' + i / 10 % 10),
                          static_cast<char16_t>(u'0' + i % 10), 0};
      ISH_String* valueName = make_string(name);
      ISH_String* value = nullptr;
      const kvp::HRESULT read = key->GetStringValue(valueName, &value);
      release(valueName);
      // The first gap ends the list: with "000", "001" and "003" stored, only two items are read.
      if (read < 0 || !value) break;
      // Copied before the value is released, so the parsing below does not depend on the string
      // object.
      const std::u16string text = text_of(value);
      release(value);
      // "1,5,300,Cut, all" splits into kind "1", first "5", id "300" and label "Cut, all". Only
      // three commas separate fields, so a label may contain more. Fields that are absent come out
      // empty.
      const std::size_t c1 = text.find(u',');
      const std::u16string kind = text.substr(0, c1);
      const std::u16string rest = c1 == std::u16string::npos ? std::u16string() : text.substr(c1 + 1);
      // Kind "2" closes the list: everything after its comma goes into the first field uncut, id
      // and label become "0", and later values are not read.
      bool last = kind.size() == 1 && kind[0] == u'2';
      if (last) {
        if (!add(out, kind, rest, u"0", u"0")) break;
        ++n;
        break;
      }
      const std::size_t c2 = rest.find(u',');
      const std::u16string first = rest.substr(0, c2);
      const std::u16string afterFirst = c2 == std::u16string::npos ? std::u16string() : rest.substr(c2 + 1);
      const std::size_t c3 = afterFirst.find(u',');
      const std::u16string id = afterFirst.substr(0, c3);
      const std::u16string label = c3 == std::u16string::npos ? std::u16string() : afterFirst.substr(c3 + 1);
      if (!add(out, kind, first, id, label)) break;
      ++n;
    }
    key->Release();
  }
  root->Release();
  return n;
}

}  // namespace kvvm::fn

namespace {

// Needs the toolbar and the complete item list, since both the rectangles and the popup's size
// come from them.
void lay_out(PaletteState* s) {
  const std::uint32_t extent = ctl_seams().toolitem_extents(s->c.toolbar);
  for (std::int32_t i = 0; i < s->count; ++i) s->items[i].rect = item_rect(i, s->perRow, extent);
  const kvp::gdi::Size size = grid_size(s->count, s->perRow, extent);
  s->width = size.cx;
  s->height = size.cy;
}

void menu_select(const PaletteState* s, std::uint32_t wp) {
  kvp::usr::send_message(s->notify, kvp::WM_MENUSELECT, wp, 0);
}

}  // namespace

extern "C" kvp::LRESULT KVCPaletteProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  PaletteState* s = state_of(w);
  // The state is made on whichever message arrives first, because messages can come before
  // WM_CREATE.
  if (!s) {
    s = static_cast<PaletteState*>(std::calloc(1, sizeof(PaletteState)));
    if (!s) return kvp::usr::def_window_proc(w, m, wp, lp);
    s->perRow = kPerRow;
    // Zero would name the first item, so no hot item has to be set explicitly.
    s->hot = -1;
    kvp::usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(s));
  }
  if (controller_message(s->c, w, m, wp)) return 0;
  switch (m) {
    case kvp::WM_CREATE: {
      const auto* cs = reinterpret_cast<const kvp::usr::CreateStruct*>(lp);
      const auto* c = cs ? static_cast<const FN_PALETTE_CREATE*>(cs->createParams) : nullptr;
      if (!c) return -1;
      s->controller = w;
      s->settings = c->settings;
      s->c.toolbar = c->toolbar;
      s->notify = c->notify;
      s->itemId = c->itemId;
      s->itemRect = c->itemRect;
      s->direction = c->direction;
      // The items must be read before the popup is created: its own WM_CREATE runs inside
      // create_popup and already lays them out. The lambda captures nothing, so the state travels
      // through the void pointer.
      kvvm::fn::palette_read_items(s->settings, s,
                                   [](void* p, const std::u16string& k, const std::u16string& f,
                                      const std::u16string& i, const std::u16string& l) {
                                     return append(static_cast<PaletteState*>(p), k, f, i, l);
                                   });
      s->c.popup = create_popup(cs, kvp::WS_EX_TOPMOST | kvp::WS_EX_TOOLWINDOW, kPopup, s);
      if (!s->c.popup) return -1;
      kvp::usr::set_focus(w);
      ctl_seams().toolbar_set_dropdown(s->c.toolbar, w);
      return 0;
    }
    case kvp::WM_NCDESTROY: {
      // Default handling runs first, while the state still exists; afterwards the strings go
      // before the array that holds them.
      const kvp::LRESULT r = kvp::usr::def_window_proc(w, m, wp, lp);
      for (std::int32_t i = 0; i < s->count; ++i) {
        release(s->items[i].kind);
        release(s->items[i].first);
        release(s->items[i].commandId);
        release(s->items[i].label);
      }
      std::free(s->items);
      kvp::usr::set_window_long_ptr(w, 0, 0);
      std::free(s);
      return r;
    }
    default: return kvp::usr::def_window_proc(w, m, wp, lp);
  }
}

extern "C" kvp::LRESULT KVCPaletteChildProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  PaletteState* s = state_of(w);
  if (!s) {
    // Until WM_CREATE delivers the controller's state there is nothing to work on, so earlier
    // messages get default handling.
    if (m != kvp::WM_CREATE) return kvp::usr::def_window_proc(w, m, wp, lp);
    s = static_cast<PaletteState*>(attach_popup(w, lp));
    if (!s) return -1;
    // Set here already, as create_popup has not yet returned to the controller.
    s->c.popup = w;
    // Must precede the tips and the placing, which use the rectangles and the size it computes.
    lay_out(s);
    s->tips = ctl_seams().toolbar_tips(s->c.toolbar);
    for (std::int32_t i = 0; s->tips && i < s->count; ++i) {
      kvp::ToolInfo ti{};
      ti.cbSize = 40;
      ti.hwnd = w;
      ti.uId = command_of(s->items[i]);
      ti.rect = s->items[i].rect;
      ti.lpszText = const_cast<char16_t*>(text_of(s->items[i].label));
      kvp::usr::send_message(s->tips, kvp::TTM_ADDTOOLW, 0, reinterpret_cast<kvp::LPARAM>(&ti));
    }
    place_popup(w, s->itemRect, s->width, s->height, s->direction);
    return 0;
  }
  relay(s->tips, w, m, wp, lp);
  switch (m) {
    case kvp::WM_PAINT: {
      kvp::usr::PaintStruct ps{};
      kvp::HDC dc = kvp::usr::begin_paint(w, &ps);
      for (std::int32_t i = 0; i < s->count; ++i) {
        const std::uint16_t id = command_of(s->items[i]);
        FN_TOOLITEM item{id, s->items[i].rect, 0, nullptr, text_of(s->items[i].label), text_of(s->items[i].label)};
        if (i == s->selected && s->c.pressed) item.state |= 1u;
        if (disabled(s, id, true)) item.state |= 2u;
        // The picture is loaded for each item on each paint and deleted right after drawing, so
        // none is kept in the state.
        item.picture = ctl_seams().toolitem_load(s->c.toolbar, id);
        ctl_seams().toolbar_paint_item(s->c.toolbar, dc, &item);
        if (item.picture) kvp::gdi::delete_object(item.picture);
      }
      kvp::gdi::Rect client{};
      kvp::usr::get_client_rect(w, &client);
      // Drawn after the items so that the edge lies on top of them.
      osDrawEdge3D(dc, &client, 4, 15);
      kvp::usr::end_paint(w, &ps);
      return 0;
    }
    case kvp::WM_MOUSEMOVE: {
      const std::int32_t i = hit(s, lp);
      // Moving within the raised item redraws nothing, and a miss leaves the current frame for the
      // timer to clear.
      if (i < 0 || (s->hotOn && i == s->hot)) return 0;
      if (s->hotOn && s->hot >= 0) frame_face(w, s->items[s->hot].rect);
      raise(w, s->items[i].rect);
      kvp::usr::set_timer(w, 0, 300, nullptr);
      s->hot = i;
      s->hotOn = true;
      return 0;
    }
    case kvp::WM_LBUTTONDOWN: {
      const std::int32_t i = hit(s, lp);
      if (i < 0) return 0;
      s->selected = i;
      s->c.pressed = true;
      // With the capture held, the button's release arrives here even when the pointer has left
      // the popup.
      kvp::usr::set_capture(w);
      return 0;
    }
    case kvp::WM_LBUTTONUP: {
      // Ignores a release whose press did not happen on an enabled item here.
      if (!s->c.pressed) return 0;
      kvp::usr::release_capture();
      s->c.pressed = false;
      // The item under the release counts, not the pressed one: press item 2, release over item 5,
      // and 5 is picked. Releasing over no enabled item closes the palette without a command.
      const std::int32_t i = hit(s, lp);
      if (i < 0) {
        kvp::usr::post_message(s->controller, kvp::WM_CLOSE, 0, 0);
        return 0;
      }
      const std::uint16_t id = command_of(s->items[i]);
      // High word 0xFFFF with a zero lParam is how WM_MENUSELECT tells that a menu has closed.
      menu_select(s, 0xFFFF0000u);
      const std::u16string label = text_of(s->items[i].label);
      // The picked command and its label replace those of the toolbar item that opened the
      // palette.
      ctl_seams().toolitem_set_item(s->c.toolbar, s->notify, s->itemId, id, label.c_str(), label.c_str());
      ctl_seams().toolitem_set_state(s->c.toolbar, s->notify, s->itemId, 1);
      // Posted, not sent, so the state is not torn down while this handler still uses it. The
      // close is queued ahead of the command.
      kvp::usr::post_message(s->controller, kvp::WM_CLOSE, 0, 0);
      kvp::usr::post_message(s->notify, kvp::WM_COMMAND, id, 0);
      return 0;
    }
    case kvp::WM_TIMER:
      // Polls for the pointer having left the popup, since mouse moves outside it are not
      // delivered here without capture.
      if (cursor_outside(w) && s->hotOn) {
        if (s->hot >= 0) frame_face(w, s->items[s->hot].rect);
        s->hotOn = false;
        s->hot = -1;
      }
      return 0;
    // Only detaches the popup; the state belongs to the controller, which frees it in
    // WM_NCDESTROY.
    case kvp::WM_DESTROY: kvp::usr::set_window_long_ptr(w, 0, 0); return 0;
    default: break;
  }
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

std::int32_t FN_PaletteRegister(kvp::HMODULE module) {
  return register_pair(module, kController, KVCPaletteProc, kPopup, KVCPaletteChildProc);
}
void FN_PaletteUnregister(kvp::HMODULE module) { unregister_pair(module, kController, kPopup); }
