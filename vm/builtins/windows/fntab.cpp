// Tab pages: the page chain of a tab's record kept in the order of its tab
// items, selection with its notifications, pages created on demand, and
// the page built-ins.
#include "vm/builtins/windows/fntab.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/tabcontrol/tabcontrol.h"
#include "platform/user/input.h"
#include "vm/builtins/windows/fnshow.h"
#include "vm/builtins/windows/fnuser.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otargs.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnres.h"
#include "vm/window/fnresimage.h"
#include "vm/window/fnwndopen.h"

using namespace kvvm::sysfunc;
namespace usr = kvp::usr;

namespace {

constexpr std::uint32_t kSelectedTabAttr = 39;

std::uintptr_t* page_field(CTLDATA* page, std::uint32_t f) {
  return page && page->runData ? &static_cast<FN_USEROBJ_RUN*>(page->runData)->field[f] : nullptr;
}
std::uintptr_t page_value(CTLDATA* page, std::uint32_t f) {
  const std::uintptr_t* p = page_field(page, f);
  return p ? *p : 0;
}
void set_page_value(CTLDATA* page, std::uint32_t f, std::uintptr_t v) {
  if (std::uintptr_t* p = page_field(page, f)) *p = v;
}
bool is_page(CTLDATA* r) { return r && r->classId == FN_CLASS_USEROBJECT && page_value(r, FN_TABPAGE_RUN_ISPAGE); }

CTLDATA* end_of(CTLDATA* c) { return c == reinterpret_cast<CTLDATA*>(-1) ? nullptr : c; }

std::vector<CTLDATA*> pages_of(CTLDATA* tab) {
  std::vector<CTLDATA*> out;
  for (CTLDATA* c = end_of(tab ? tab->firstChild : nullptr); c; c = end_of(c->nextSibling)) out.push_back(c);
  return out;
}

// The chain rebuilt in the given order; every page's index its position.
void relink(CTLDATA* tab, const std::vector<CTLDATA*>& pages) {
  tab->firstChild = pages.empty() ? nullptr : pages.front();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    pages[i]->nextSibling = i + 1 < pages.size() ? pages[i + 1] : nullptr;
    set_page_value(pages[i], FN_TABPAGE_RUN_INDEX, i);
  }
}

kvp::LRESULT send(CTLDATA* tab, std::uint32_t m, kvp::WPARAM w = 0, kvp::LPARAM l = 0) {
  return usr::send_message(tab->hwnd, m, w, l);
}
std::int32_t count_of(CTLDATA* tab) { return static_cast<std::int32_t>(send(tab, TCM_GETITEMCOUNT)); }
std::int32_t cur_sel(CTLDATA* tab) { return static_cast<std::int32_t>(send(tab, TCM_GETCURSEL)); }

// The nearest runtime window (class "FNWN...") from w up.
kvp::HWND containing_window(kvp::HWND w) {
  for (; w; w = usr::get_parent(w)) {
    if (usr::get_class_name(w).starts_with(u"FNWN")) return w;
  }
  return nullptr;
}

bool focus_inside(kvp::HWND w) {
  const kvp::HWND f = usr::get_focus();
  return f && (f == w || usr::is_child(w, f));
}

const char16_t* attr_text(ob_this* s, OB_OBJECT* o, std::uint32_t f) {
  OT_DATA_NODE v{};
  if (!o || !ob_get_field(s, o, f, &v) || ot_is_null(&v) || v.type != OT_STRING) return nullptr;
  return ot_ptr<const char16_t>(&v);
}
std::uint32_t attr_long(ob_this* s, OB_OBJECT* o, std::uint32_t f) { return o ? ob_get_ulong_field(s, o, f) : 0; }

// Creates a page's controls, completes them and fires the constructor over
// them when asked (or when it has not run yet).
void create_controls(ob_this* s, CTLDATA* page, bool always) {
  const auto& t = kvvm::win::seams();
  set_page_value(page, FN_TABPAGE_RUN_CREATED, 1);
  CTLDATA* first = t.ctl_create_all(s, page->object, page->hwnd);
  page->firstChild = first == FN_CTL_FAILED ? nullptr : first;
  FN_TabCreatePages(s, containing_window(page->hwnd), page);
  if (always || !page_value(page, FN_TABPAGE_RUN_CONSTRUCTED)) {
    t.trigger_all(page->hwnd, FN_EVT_constructor);
    set_page_value(page, FN_TABPAGE_RUN_CONSTRUCTED, 1);
  }
}

CTLDATA* tab_record(ob_this* s) { return kvvm::win::record_of(s, kvvm::win::receiver(s)); }

}  // namespace

extern "C" {

kvp::LRESULT FN_TabUpdatePage(ob_this* s, CTLDATA* page, std::int32_t field) {
  if (!page || !page->hwnd) return 0;
  const kvp::HWND tabWindow = usr::get_parent(page->hwnd);
  CTLDATA* tab = FN_GetCtlData(tabWindow);
  KVTabItemInfo item{};
  item.iImage = -1;
  bool layout = false;
  auto* c = static_cast<FN_USEROBJ_CREATE*>(page->createData);
  const auto index = static_cast<kvp::WPARAM>(page_value(page, FN_TABPAGE_RUN_INDEX));
  switch (field) {
    case FN_PAGE_VISIBLE: {
      item.mask = KVTCIF_VISIBLE;
      item.visible = (page->style & kvp::WS_VISIBLE) ? 1 : 0;
      layout = true;
      if (static_cast<kvp::WPARAM>(usr::send_message(tabWindow, TCM_GETCURSEL, 0, 0)) == index)
        usr::show_window(page->hwnd, item.visible ? kvp::SW_SHOW : kvp::SW_HIDE);
      break;
    }
    case FN_PAGE_ENABLED:
      item.mask = KVTCIF_DISABLED;
      item.disabled = (page->style & kvp::WS_DISABLED) ? 1 : 0;
      break;
    case FN_PAGE_TEXT:
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<char16_t*>(attr_text(s, page->object, FN_PAGE_TEXT));
      if (!item.pszText) item.pszText = const_cast<char16_t*>(u"");
      layout = true;
      break;
    case FN_PAGE_TABTEXTCOLOR:
      item.mask = KVTCIF_TEXTCOLOR;
      item.textColor = FN_ColorToRGB(attr_long(s, page->object, FN_PAGE_TABTEXTCOLOR));
      break;
    case FN_PAGE_TABBACKCOLOR:
      item.mask = KVTCIF_COLORA | KVTCIF_TABCOLOR;
      item.colorA = item.tabColor = FN_ColorToRGB(attr_long(s, page->object, FN_PAGE_TABBACKCOLOR));
      break;
    case FN_PAGE_PICTURENAME: {
      FN_TabRemovePagePicture(page);
      const char16_t* name = attr_text(s, page->object, FN_PAGE_PICTURENAME);
      if (c) c->pictureName = name;
      if (name && name[0]) FN_TabPageSetTabPicture(s, page, &item);
      layout = true;
      break;
    }
    case FN_PAGE_TIPTEXT:
      item.mask = KVTCIF_TIP;
      item.pszTip = const_cast<char16_t*>(attr_text(s, page->object, FN_PAGE_TIPTEXT));
      if (!item.pszTip) item.pszTip = const_cast<char16_t*>(u"");
      break;
    default: break;
  }
  kvp::LRESULT result = usr::send_message(tabWindow, TCM_SETITEMW, index, reinterpret_cast<kvp::LPARAM>(&item));
  if (layout && tab) {
    FN_TabResize(s, tab);
    result = 1;
  }
  return result;
}

void FN_TabResize(ob_this*, CTLDATA* tab) {
  if (!tab || !tab->hwnd) return;
  kvp::gdi::Rect area{};
  usr::get_client_rect(tab->hwnd, &area);
  send(tab, TCM_ADJUSTRECT, 0, reinterpret_cast<kvp::LPARAM>(&area));
  for (CTLDATA* p : pages_of(tab)) {
    if (p->hwnd) usr::move_window(p->hwnd, area.left, area.top, area.right - area.left, area.bottom - area.top, true);
  }
}

std::int32_t FN_TabSetCurSel(ob_this*, CTLDATA* tab, std::int32_t index) {
  if (!tab || !tab->hwnd) return -1;
  KVTabItemInfo item{};
  item.mask = KVTCIF_VISIBLE;
  send(tab, TCM_GETITEMW, static_cast<kvp::WPARAM>(index), reinterpret_cast<kvp::LPARAM>(&item));
  const auto id = static_cast<std::uintptr_t>(usr::get_window_long(tab->hwnd, kvp::GWL_ID));
  KVNmTabSelChange nm{{tab->hwnd, id, TCN_SELCHANGING}, cur_sel(tab), index};
  const kvp::HWND parent = usr::get_parent(tab->hwnd);
  if (usr::send_message(parent, kvp::WM_NOTIFY, id, reinterpret_cast<kvp::LPARAM>(&nm)) != 0) return -1;
  send(tab, TCM_SETCURSEL, static_cast<kvp::WPARAM>(index));
  if (cur_sel(tab) != index) return -1;
  nm.hdr.code = TCN_SELCHANGE;
  usr::send_message(parent, kvp::WM_NOTIFY, id, reinterpret_cast<kvp::LPARAM>(&nm));
  const std::vector<CTLDATA*> pages = pages_of(tab);
  if (index >= 0 && static_cast<std::size_t>(index) < pages.size()) {
    CTLDATA* page = pages[static_cast<std::size_t>(index)];
    if (is_page(page) && page_value(page, FN_TABPAGE_RUN_CREATED) && !item.visible && page->hwnd) {
      usr::show_window(page->hwnd, kvp::SW_HIDE);
      page->style &= ~kvp::WS_VISIBLE;
    }
  }
  return 1;
}

void FN_TabSelChange(ob_this* s, CTLDATA* tab) {
  if (!tab || !tab->hwnd) return;
  const std::int32_t sel = cur_sel(tab);
  if (tab->object) ob_set_int_field(s, tab->object, kSelectedTabAttr, static_cast<std::int16_t>(sel + 1));
  const bool hadFocus = focus_inside(tab->hwnd);
  const std::vector<CTLDATA*> pages = pages_of(tab);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    CTLDATA* page = pages[i];
    if (static_cast<std::int32_t>(i) != sel) {
      if (page->hwnd) usr::show_window(page->hwnd, kvp::SW_HIDE);
      page->style &= ~kvp::WS_VISIBLE;
      continue;
    }
    if (is_page(page) && !page_value(page, FN_TABPAGE_RUN_CREATED)) create_controls(s, page, false);
    if (page->hwnd) usr::show_window(page->hwnd, kvp::SW_SHOW);
    page->style |= kvp::WS_VISIBLE;
    const kvp::HWND owner = containing_window(tab->hwnd);
    const kvp::HWND first = owner ? FN_CtlBuildTabChain(s, owner) : nullptr;
    if (hadFocus) {
      const kvp::HWND next = tab->hwndTabNext && tab->hwndTabNext != tab->hwnd ? tab->hwndTabNext : first;
      if (next) usr::set_focus(next);
    }
  }
}

void FN_TabRenumber(kvp::HWND tab) {
  const auto n = static_cast<std::int32_t>(usr::send_message(tab, TCM_GETITEMCOUNT, 0, 0));
  for (std::int32_t i = 0; i < n; ++i) {
    KVTabItemInfo item{};
    item.mask = TCIF_PARAM;
    usr::send_message(tab, TCM_GETITEMW, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(&item));
    if (auto* page = reinterpret_cast<CTLDATA*>(item.lParam)) set_page_value(page, FN_TABPAGE_RUN_INDEX, i);
  }
}

void FN_TabCreatePendingPages(ob_this* s, CTLDATA* tab) {
  for (CTLDATA* page : pages_of(tab)) {
    if (is_page(page) && !page_value(page, FN_TABPAGE_RUN_CREATED)) create_controls(s, page, true);
  }
}

std::int32_t FN_TabItemAtPointer(ob_this* s, OB_OBJECT* tabObject) {
  CTLDATA* tab = kvvm::win::record_of(s, tabObject);
  if (!tab || !tab->hwnd) return -1;
  const std::uint32_t pos = usr::get_message_pos();
  KVTcHitTestInfo hit{{static_cast<std::int16_t>(pos & 0xFFFF), static_cast<std::int16_t>(pos >> 16)}, 0};
  usr::screen_to_client(tab->hwnd, &hit.pt);
  const auto at = static_cast<std::int32_t>(send(tab, TCM_HITTEST, 0, reinterpret_cast<kvp::LPARAM>(&hit)));
  return at < 0 ? -1 : at + 1;
}

void FN_TabRemovePagePicture(CTLDATA* page) {
  if (!page || !page->hwnd) return;
  const kvp::HWND tab = usr::get_parent(page->hwnd);
  KVTabItemInfo item{};
  item.mask = TCIF_IMAGE;
  usr::send_message(tab, TCM_GETITEMW, page_value(page, FN_TABPAGE_RUN_INDEX), reinterpret_cast<kvp::LPARAM>(&item));
  if (item.iImage == -1) return;
  usr::send_message(tab, TCM_REMOVEIMAGE, static_cast<kvp::WPARAM>(item.iImage), 0);
  auto list = reinterpret_cast<HKVIMAGELIST>(usr::send_message(tab, TCM_GETIMAGELIST, 0, 0));
  if (list && KVImageList_GetImageCount(list) == 0) {
    usr::send_message(tab, TCM_SETIMAGELIST, 0, 0);
    KVImageList_Destroy(list);
  }
}

std::int32_t FN_TabMovePage(CTLDATA* tab, std::int32_t from, std::int32_t to) {
  if (!tab || !tab->hwnd) return 0;
  const std::int32_t n = count_of(tab);
  if (from < 0 || from >= n) return 0;
  if (to < 0 || to >= n) to = n;
  const std::int32_t selected = cur_sel(tab);
  // Every field of the item moves with it, its label and tip at full length.
  KVTabItemInfo item{};
  item.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM | KVTCIF_VISIBLE | KVTCIF_DISABLED | KVTCIF_COLORA | KVTCIF_TABCOLOR |
              KVTCIF_TEXTCOLOR | KVTCIF_TIP;
  std::u16string text(4096, u'\0'), tip(4096, u'\0');
  item.pszText = text.data();
  item.cchTextMax = static_cast<std::int32_t>(text.size());
  item.pszTip = tip.data();
  item.cchTipMax = static_cast<std::int32_t>(tip.size());
  send(tab, TCM_GETITEMW, static_cast<kvp::WPARAM>(from), reinterpret_cast<kvp::LPARAM>(&item));
  if (!item.pszTip || !item.pszTip[0]) item.mask &= ~KVTCIF_TIP;
  send(tab, TCM_DELETEITEM, static_cast<kvp::WPARAM>(from));
  const std::int32_t at = from < to ? to - 1 : to;
  send(tab, TCM_INSERTITEMW, static_cast<kvp::WPARAM>(at), reinterpret_cast<kvp::LPARAM>(&item));
  std::vector<CTLDATA*> pages = pages_of(tab);
  if (static_cast<std::size_t>(from) < pages.size()) {
    CTLDATA* moved = pages[static_cast<std::size_t>(from)];
    pages.erase(pages.begin() + from);
    pages.insert(pages.begin() + std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(pages.size())), moved);
    relink(tab, pages);
  }
  send(tab, TCM_SETCURSEL, static_cast<kvp::WPARAM>(selected));
  return 1;
}

// ---- Built-ins ----

std::int32_t fnTCMoveTab(ob_this* s, std::uint32_t) {
  bool nf = false, nt = false;
  const std::int32_t from = int_arg(s, &nf);
  const std::int32_t to = int_arg(s, &nt);
  if (!kvvm::win::receiver(s) || nf || nt) return null_result(s);
  CTLDATA* tab = tab_record(s);
  if (!tab) return int_result(s, -1);
  return int_result(s, FN_TabMovePage(tab, from - 1, to - 1) ? 1 : -1);
}

static std::int32_t open_tab(ob_this* s, std::uint32_t argc, bool withParm) {
  kvvm::win::Place p = kvvm::win::read_place(s);
  bool null = p.null;
  kvvm::win::Parm parm;
  std::uint32_t rest = argc - 1;
  if (withParm) {
    const Variable v = variable_arg(s);
    parm = kvvm::win::read_parm(s, v.record ? v.record : v.arg);
    --rest;
  }
  const char16_t* className = nullptr;
  if (rest >= 2) {
    bool n = false;
    className = string_arg(s, &n);
    null = null || n;
  }
  bool nn = false;
  const std::int32_t number = int_arg(s, &nn);
  null = null || nn;
  OB_OBJECT* self = kvvm::win::receiver(s);
  if (!self || null) return null_result(s);
  // A null parameter makes the three parameters null and the result null;
  // it does not stop the page from opening.
  const bool nullResult = withParm && parm.null;
  CTLDATA* tab = tab_record(s);
  if (!tab || !tab->hwnd) return int_result(s, -1);
  if (withParm) kvvm::win::set_parms(s, parm); else FN_MessageClearParms(s);
  const auto& t = kvvm::win::seams();
  OB_OBJECT* made = t.create(s, p.var, className);
  if (!made) return int_result(s, -1);
  auto* r = static_cast<CTLDATA*>(kvstg_alc(s->storage, sizeof(CTLDATA), nullptr));
  if (!r) return int_result(s, -1);
  *r = CTLDATA{};
  FN_FieldGetRecord(s, made, FN_CLASS_USEROBJECT, r);
  r->x = r->y = 0;
  void* hold = nullptr;
  t.hold(s, made, &hold);
  const auto* c = static_cast<const FN_TAB_CREATE*>(tab->createData);
  const bool onDemand = c && c->createOnDemand;
  if (onDemand) usr::set_prop(tab->hwnd, u"CreateOnDemand", reinterpret_cast<void*>(std::intptr_t{1}));
  const std::int32_t created = t.ctl_create(s, r, tab->hwnd);
  if (onDemand) usr::remove_prop(tab->hwnd, u"CreateOnDemand");
  std::int32_t result = -1;
  if (created && r->hwnd) {
    FN_UserObjectCreateChildren(s, tab, r);
    if (!onDemand && !withParm) set_page_value(r, FN_TABPAGE_RUN_CONSTRUCTED, 1);
    FN_TabResize(s, tab);
    const auto position = static_cast<std::int32_t>(page_value(r, FN_TABPAGE_RUN_INDEX));
    if (number >= 1 && number - 1 < position) {
      FN_TabMovePage(tab, position, number - 1);
      FN_SetControlArray(s, tab);
    }
    result = 1;
  } else {
    kvstg_fee(s->storage, r);
  }
  t.drop(s, &hold, 0);
  return nullResult ? null_result(s) : int_result(s, result);
}

std::int32_t fnTCOpenTab(ob_this* s, std::uint32_t argc) { return open_tab(s, argc, false); }
std::int32_t fnTCOpenTabWithParm(ob_this* s, std::uint32_t argc) { return open_tab(s, argc, true); }

std::int32_t fnTCCloseTab(ob_this* s, std::uint32_t) {
  bool null = false;
  OT_DATA_NODE* a = any_arg(s, &null);
  OB_OBJECT* self = kvvm::win::receiver(s);
  if (!self || null) return null_result(s);
  CTLDATA* tab = tab_record(s);
  CTLDATA* page = kvvm::win::record_of(s, a ? ot_ptr<OB_OBJECT>(a) : nullptr);
  if (!tab || !page || !page->hwnd || usr::get_parent(page->hwnd) != tab->hwnd) return int_result(s, -1);
  send(tab, TCM_DELETEITEM, page_value(page, FN_TABPAGE_RUN_INDEX));
  const std::int32_t result = FN_UserObjectClose(s, page);
  relink(tab, pages_of(tab));
  return int_result(s, result);
}

std::int32_t fnTCSelectTab(ob_this* s, std::uint32_t) {
  bool null = false;
  OT_DATA_NODE* a = any_arg(s, &null);
  OB_OBJECT* self = kvvm::win::receiver(s);
  if (!self || null || !a) return null_result(s);
  CTLDATA* tab = tab_record(s);
  if (!tab || !tab->hwnd) return int_result(s, -1);
  const std::vector<CTLDATA*> pages = pages_of(tab);
  std::int32_t index = static_cast<std::int32_t>(pages.size());
  if (a->type == OT_STRING) {
    const std::u16string want = [&] {
      std::u16string w(view(text_of(s, a)));
      for (char16_t& ch : w) ch = static_cast<char16_t>(ch >= u'A' && ch <= u'Z' ? ch + 32 : ch);
      return w;
    }();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const char16_t* name = kvvm::win::seams().class_name(s, pages[i]->object);
      if (!name) continue;
      std::u16string have(name);
      for (char16_t& ch : have) ch = static_cast<char16_t>(ch >= u'A' && ch <= u'Z' ? ch + 32 : ch);
      if (have == want) {
        index = static_cast<std::int32_t>(i);
        break;
      }
    }
  } else if (ot_is_simple(a->type)) {
    index = ot_get_int_value(s, a) - 1;
  } else {
    OB_OBJECT* o = ot_ptr<OB_OBJECT>(a);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (pages[i]->object == o) {
        index = static_cast<std::int32_t>(i);
        break;
      }
    }
  }
  if (index < 0 || index >= count_of(tab)) return int_result(s, -1);
  FN_TabSetCurSel(s, tab, index);
  return int_result(s, 1);
}

std::int32_t fnPageCreated(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = kvvm::win::receiver(s);
  if (!self) {
    return_null(s, OT_BOOLEAN);
    return 1;
  }
  CTLDATA* r = kvvm::win::record_of(s, self);
  return_bool(s, is_page(r) && page_value(r, FN_TABPAGE_RUN_CREATED));
  return 1;
}

std::int32_t fnCreatePage(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = kvvm::win::receiver(s);
  if (!self) return null_result(s);
  CTLDATA* r = kvvm::win::record_of(s, self);
  if (!is_page(r) || page_value(r, FN_TABPAGE_RUN_CREATED)) return int_result(s, -1);
  create_controls(s, r, true);
  return int_result(s, 1);
}

}  // extern "C"
