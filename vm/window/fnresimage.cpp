// Pictures in image lists: a named icon, bitmap or pointer added to a list
// made on first use, and the tab of a tab page with its picture.
#include "vm/window/fnresimage.h"

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/tabcontrol/tabcontrol.h"
#include "base/render/ctldata.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fninit.h"
#include "vm/window/fnres.h"

namespace {

bool has_bang(const char16_t* name) {
  for (; name && *name; ++name) {
    if (*name == u'!') return true;
  }
  return false;
}

enum class Found { None, SmallIcon, Icon, Bitmap, Pointer };

struct Picture {
  Found kind = Found::None;
  void* handle = nullptr;
  std::uint32_t trans = 0;  // a bitmap's own transparent colour (bit 29 set) or 0
  std::int32_t width = 0;
  std::int32_t height = 0;
};

std::int32_t metric(int index) { return kvp::gdi::get_system_metrics(index); }

// The icon sequence of one pass: small icon first when preferred, the
// standard icon, then the small icon when it was not preferred.
bool icon_sequence(ob_this* s, kvp::HWND w, const char16_t* name, bool prefer, bool librariesOnly, bool stockOnly,
                   Picture* out) {
  const std::int32_t lib = librariesOnly ? 1 : 0, stock = stockOnly ? 1 : 0;
  if (prefer) {
    if (kvp::HICON i = FN_ResCreateSmallIcon(s, w, name, lib, stock)) {
      *out = Picture{Found::SmallIcon, i, 0, 0, 0};
      return true;
    }
  }
  if (kvp::HICON i = FN_ResListAdd(s, w, name, lib, stock)) {
    *out = Picture{Found::Icon, i, 0, 0, 0};
    return true;
  }
  if (!prefer && kvvm::fn::version4()) {
    if (kvp::HICON i = FN_ResCreateSmallIcon(s, w, name, lib, stock)) {
      *out = Picture{Found::SmallIcon, i, 0, 0, 0};
      return true;
    }
  }
  return false;
}

bool find_picture(ob_this* s, kvp::HWND w, const char16_t* name, bool prefer, Picture* out) {
  for (int pass = 0; pass < 2; ++pass) {
    const bool first = pass == 0;
    if (first && has_bang(name) && icon_sequence(s, w, name, prefer, first, true, out)) return true;
    if (kvp::HBITMAP b = FN_ResCreateBitmap(s, w, name, first ? 1 : 0)) {
      *out = Picture{Found::Bitmap, b, FN_ResGetTransColor(s, w, name, 0), 0, 0};
      return true;
    }
    if (icon_sequence(s, w, name, prefer, first, false, out)) return true;
    if (kvp::HCURSOR c = FN_ResCreateCursor(s, w, name, first ? 1 : 0)) {
      *out = Picture{Found::Pointer, c, 0, 0, 0};
      return true;
    }
  }
  return false;
}

void size_of(Picture* p, bool prefer) {
  switch (p->kind) {
    case Found::SmallIcon:
      p->width = metric(kvp::SM_CXSMICON);
      p->height = metric(kvp::SM_CYSMICON);
      break;
    case Found::Icon:
      if (prefer) {
        p->width = kvvm::fn::version4() ? metric(kvp::SM_CXSMICON) : metric(kvp::SM_CXICON) / 2;
        p->height = kvvm::fn::version4() ? metric(kvp::SM_CYSMICON) : metric(kvp::SM_CYICON) / 2;
      } else {
        p->width = metric(kvp::SM_CXICON);
        p->height = metric(kvp::SM_CYICON);
      }
      break;
    case Found::Bitmap: {
      kvp::gdi::BitmapDesc d{};
      if (kvp::gdi::get_object(p->handle, sizeof d, &d) > 0) {
        p->width = d.bmWidth;
        p->height = d.bmHeight;
      }
      break;
    }
    case Found::Pointer:
      p->width = metric(kvp::SM_CXCURSOR);
      p->height = metric(kvp::SM_CYCURSOR);
      break;
    case Found::None:
      break;
  }
}

std::uint32_t colour_flag() {
  kvp::HDC dc = kvp::gdi::get_dc(nullptr);
  const std::int32_t depth =
      kvp::gdi::get_device_caps(dc, kvp::BITSPIXEL) * kvp::gdi::get_device_caps(dc, kvp::PLANES);
  kvp::gdi::release_dc(nullptr, dc);
  if (depth >= 32) return ILC_COLOR32;
  if (depth >= 24) return ILC_COLOR24;
  if (depth >= 16) return 0x0010;  // 16-bit colour
  if (depth >= 8) return 0x0008;   // 8-bit colour
  return 0;                        // the default colour
}

// A copy of the bitmap at the list's size, compatible with the window's device.
kvp::HBITMAP scaled(kvp::HWND w, kvp::HBITMAP source, std::int32_t sw, std::int32_t sh, std::int32_t cx,
                    std::int32_t cy) {
  kvp::HDC dc = kvp::gdi::get_dc(w);
  const std::uint32_t layout = kvp::gdi::get_layout(dc);
  if (layout) kvp::gdi::set_layout(dc, 0);
  kvp::HBITMAP copy = kvp::gdi::create_compatible_bitmap(dc, cx, cy);
  if (copy) {
    kvp::HDC from = kvp::gdi::create_compatible_dc(dc);
    kvp::HDC to = kvp::gdi::create_compatible_dc(dc);
    kvp::HGDIOBJ oldFrom = kvp::gdi::select_object(from, source);
    kvp::HGDIOBJ oldTo = kvp::gdi::select_object(to, copy);
    kvp::gdi::set_stretch_blt_mode(to, kvp::COLORONCOLOR);
    kvp::gdi::stretch_blt(to, 0, 0, cx, cy, from, 0, 0, sw, sh, kvp::SRCCOPY);
    kvp::gdi::select_object(from, oldFrom);
    kvp::gdi::select_object(to, oldTo);
    kvp::gdi::delete_dc(from);
    kvp::gdi::delete_dc(to);
  }
  if (layout) kvp::gdi::set_layout(dc, layout);
  kvp::gdi::release_dc(w, dc);
  return copy;
}

FN_RUN_BLOCK<12>* page_run(CTLDATA* page) { return static_cast<FN_RUN_BLOCK<12>*>(page->runData); }

}  // namespace

extern "C" {

std::int32_t FN_ResImageListAdd(ob_this* s, OB_OBJECT* object, std::uint32_t widthIndex, kvp::HWND window,
                                const char16_t* name, std::int32_t* width, std::int32_t* height,
                                std::uint32_t* maskColor, void* list, void** listOut,
                                std::int32_t smallIconPreference) {
  if (!s || !name || !width || !height || !maskColor) return -1;
  std::int32_t w = *width, h = *height;
  std::uint32_t mask = *maskColor;
  if (object) {
    w = ob_get_int_field(s, object, widthIndex);
    h = ob_get_int_field(s, object, widthIndex + 1);
    mask = static_cast<std::uint32_t>(ob_get_long_field(s, object, widthIndex + 2));
    *maskColor = mask;
  }
  bool prefer = smallIconPreference != 0;
  if (kvvm::fn::version4() &&
      ((w == metric(kvp::SM_CXSMICON) && h == metric(kvp::SM_CYSMICON)) || (w == 0 && h == 0))) {
    prefer = true;
  }
  Picture p;
  if (!find_picture(s, window, name, prefer, &p)) return -1;
  size_of(&p, prefer);
  if (!list) {
    if (w == 0) w = p.width;
    if (h == 0) h = p.height;
    list = KVImageList_Create(w, h, colour_flag() | ILC_MASK, 1, 1);
    if (listOut) *listOut = list;
    if (object) {
      ob_set_int_field(s, object, widthIndex, static_cast<std::int16_t>(w));
      ob_set_int_field(s, object, widthIndex + 1, static_cast<std::int16_t>(h));
    }
    *width = w;
    *height = h;
  }
  std::int32_t answer = -1;
  if (p.kind == Found::Bitmap) {
    std::int32_t cx = 0, cy = 0;
    KVImageList_GetIconSize(list, &cx, &cy);
    kvp::HBITMAP bitmap = p.handle;
    if (!(p.width == cx && p.height == cy && (mask & FN_COLOR_TRANSPARENT))) {
      if (kvp::HBITMAP copy = scaled(window, bitmap, p.width, p.height, cx, cy)) {
        FN_ResRelease(s, bitmap);
        bitmap = copy;
      }
    }
    if (mask & FN_COLOR_TRANSPARENT) {
      answer = (p.trans & FN_COLOR_TRANSPARENT) ? KVImageList_AddMasked(list, bitmap, p.trans & 0xFFFFFFu)
                                                : KVImageList_Add(list, bitmap, nullptr);
    } else {
      answer = KVImageList_AddMasked(list, bitmap, FN_ColorToRGB(mask));
    }
    if (!FN_ResRelease(s, bitmap)) kvp::gdi::delete_object(bitmap);
  } else {
    answer = KVImageList_ReplaceIcon(list, -1, p.handle);
    FN_ResRelease(s, p.handle);
  }
  return answer >= 0 ? answer + 1 : answer;
}

void FN_TabPageSetTabPicture(ob_this* s, CTLDATA* page, KVTabItemInfo* item) {
  if (!page || !item) return;
  auto* c = static_cast<FN_USEROBJ_CREATE*>(page->createData);
  kvp::HWND tab = kvp::usr::get_parent(page->hwnd);
  auto list = reinterpret_cast<HKVIMAGELIST>(kvp::usr::send_message(tab, TCM_GETIMAGELIST, 0, 0));
  std::int32_t w = 0, h = 0;
  if (list) KVImageList_GetIconSize(list, &w, &h);
  std::uint32_t mask = c ? c->pictureMaskColor : 0;
  void* made = list;
  const char16_t* name = c && c->pictureName ? c->pictureName : u"";
  item->iImage = FN_ResImageListAdd(s, nullptr, 0, page->hwnd, name, &w, &h, &mask, list, &made, 0) - 1;
  if (item->iImage < 0) {
    item->iImage = FN_ResImageListAdd(s, nullptr, 0, page->hwnd, u"NotFound!", &w, &h, &mask, made, &made, 0) - 1;
  }
  if (made && made != list) kvp::usr::send_message(tab, TCM_SETIMAGELIST, 0, reinterpret_cast<kvp::LPARAM>(made));
  item->mask |= TCIF_IMAGE;
}

std::int32_t FN_TabPageInsertTab(ob_this* s, CTLDATA* page) {
  if (!page || !page->hwnd) return -1;
  auto* c = static_cast<FN_USEROBJ_CREATE*>(page->createData);
  KVTabItemInfo item{};
  item.mask = TCIF_TEXT | TCIF_PARAM | KVTCIF_VISIBLE | KVTCIF_DISABLED | KVTCIF_COLORA | KVTCIF_TABCOLOR |
              KVTCIF_TEXTCOLOR;
  item.pszText = page->text;
  item.iImage = -1;
  item.lParam = reinterpret_cast<kvp::LPARAM>(page);
  const std::uint32_t back = FN_ColorToRGB(c ? c->tabBackColor : 0);
  item.colorA = back;
  item.tabColor = back;
  item.textColor = FN_ColorToRGB(c ? c->tabTextColor : 0);
  item.disabled = (page->style & kvp::WS_DISABLED) ? 1 : 0;
  item.visible = (page->style & kvp::WS_VISIBLE) ? 1 : 0;
  if (c && c->kyvTipText && c->kyvTipText[0]) {
    item.mask |= KVTCIF_TIP;
    item.pszTip = const_cast<char16_t*>(c->kyvTipText);
  }
  if (c && c->pictureName && c->pictureName[0]) FN_TabPageSetTabPicture(s, page, &item);
  kvp::HWND tab = kvp::usr::get_parent(page->hwnd);
  const auto at = kvp::usr::send_message(tab, TCM_GETITEMCOUNT, 0, 0);
  const auto index = static_cast<std::int32_t>(
      kvp::usr::send_message(tab, TCM_INSERTITEMW, static_cast<kvp::WPARAM>(at), reinterpret_cast<kvp::LPARAM>(&item)));
  if (FN_RUN_BLOCK<12>* run = page_run(page)) {
    run->field[FN_TABPAGE_RUN_INDEX] = static_cast<std::uintptr_t>(index);
    run->field[FN_TABPAGE_RUN_ISPAGE] = 1;
  }
  return index;
}

}  // extern "C"
