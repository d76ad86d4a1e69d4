// Ink-picture sites: inserting the control, activation over a cell,
// property updates, drawing cells, saving the edited ink back into the row,
// and the event sink's mouse messages.
#include "vm/ole/site/kvroiinkpic.h"

#include <cstring>

#include "base/heap/kvheap.h"
#include "platform/com/classobj.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/ole/ink.h"
#include "platform/ole/ole.h"
#include "platform/ui/input.h"
#include "platform/user/user.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/site/kvroiscope.h"
#include "vm/ole/site/kvroisite.h"

using kvp::HRESULT;
using kvp::gdi::Rect;
using namespace kvvm::ole;

namespace {

constexpr std::uint32_t kNullSite = 0xF058FFF7u;
constexpr std::int32_t kControlNotCreated = -6197, kNoObjectInterfaces = -6205;
constexpr std::int32_t kInPlaceActivated = 2;

using kvvm::ole::detail::query;
using kvvm::ole::detail::WaitCursor;

std::int32_t width_of(const Rect& r) { return r.right - r.left; }
std::int32_t height_of(const Rect& r) { return r.bottom - r.top; }
bool empty_rect(const Rect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }
bool same_rect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::uint32_t packed(std::int32_t status) {
  if (status == 0) return 0;
  if (status == 1) return pack(1, 1);
  return pack(status, -9);
}

// The cell's picture (none or a failed load: no picture) and ink (likewise
// cleared) into a wrapper.
void load_cell(CKVInkPicture* w, const char16_t* picture, shBinary* ink, std::int32_t redraw) {
  if (!w) return;
  if (!picture || !w->LoadPicture(picture)) w->ClearPicture();
  if (!ink || !w->LoadInk(ink, redraw)) w->ClearInk();
}

// A cell into the secondary wrapper, which then holds that cell.
void load_secondary(KVROIINKPICTURE* ink, std::uint32_t row, std::uint32_t column, const char16_t* picture,
                    shBinary* data) {
  load_cell(ink->secondary, picture, data, 1);
  ink->loadedRow = static_cast<std::int32_t>(row);
  ink->loadedColumn = static_cast<std::int32_t>(column);
}

void set_client_site_first(KVROICONTROL* site, kvp::IOleObject* object) {
  std::uint32_t misc = 0;
  object->GetMiscStatus(site->m_formatEtc.dwAspect, &misc);
  site->m_miscStatus = misc;
  if (misc & kvp::OLEMISC_SETCLIENTSITEFIRST) object->SetClientSite(&site->m_clientSite);
}

// The site's rectangle: the container hears of it; forced or changed, the
// site takes it and the object its extent.
std::int32_t set_site_rect(KVROICONTROL* site, const Rect& rect, bool force) {
  bool changed = !same_rect(rect, site->m_rcPos);
  if (empty_rect(site->m_rcPos) && !site->m_resizeFlag) {
    site->m_rcPos = rect;
    changed = false;
  }
  if (IROIClientSite* client = site->ClientSite()) {
    std::int32_t err = 0;
    client->OnRectangleChanged(&rect, &err);
  }
  if (!force && !changed) return 0;
  site->m_rcPos = rect;
  site->m_resizeFlag = 0;
  return site->SetExtent();
}

std::int32_t insert(KVROICONTROL* site) {
  if (!site->m_pInkPicture) site->m_pInkPicture = new KVROIINKPICTURE;
  KVROIINKPICTURE& ink = *site->m_pInkPicture;
  ink.row = ink.column = 0;
  ink.sized = 0;
  ink.enabled = 1;
  site->IsDesignMode();
  site->m_linkKind = 0;
  kvp::CLSID clsid = kvp::CLSID_InkPicture;
  kvp::CLSID converted{};
  if (kvp::SUCCEEDED(kvp::com::ole_get_auto_convert(clsid, &converted))) clsid = converted;
  void* made = nullptr;
  if (kvp::FAILED(kvp::com::co_create_instance(clsid, nullptr, kvp::CLSCTX_INPROC_SERVER, kvp::IID_IOleObject,
                                               &made)) ||
      !made)
    return kControlNotCreated;
  site->m_pOleObject = static_cast<kvp::IOleObject*>(made);
  made = nullptr;
  if (kvp::FAILED(kvp::com::co_create_instance(clsid, nullptr, kvp::CLSCTX_INPROC_SERVER, kvp::IID_IOleObject,
                                               &made)) ||
      !made)
    return kNoObjectInterfaces;
  ink.secondControl = static_cast<kvp::IOleObject*>(made);
  set_client_site_first(site, site->m_pOleObject);
  if (!ink.primary) ink.primary = new CKVInkPicture;
  if (!ink.secondary) ink.secondary = new CKVInkPicture;
  auto* primary = query<kvp::IInkPicture>(site->m_pOleObject, kvp::IID_IInkPicture);
  if (!primary) return 0;
  if (!ink.sink) ink.sink = new KVInkPictureSiteEvents(&ink.buttonDown, site);
  ink.sink->Connect(primary);
  ink.primary->Init(primary);  // takes the reference over
  if (auto* second = query<kvp::IInkPicture>(ink.secondControl, kvp::IID_IInkPicture)) ink.secondary->Init(second);
  return 0;
}

std::int32_t activate(KVROICONTROL* site, KVROI_InkActivateInfo* r) {
  KVROIINKPICTURE* ink = site->m_pInkPicture;
  if (!ink || !ink->enabled || ink->buttonDown) return 0;
  if (r->request.kind == kInkLoadOnly) {
    load_secondary(ink, r->row, r->column, r->pictureFile, r->ink);
    return 0;
  }
  kvp::HWND doc = nullptr;
  site->DocWindow(&doc);
  std::int32_t verb = 0;
  const std::int32_t mapped = verb_of_kind(r->request.kind, r->request.verb, &verb);
  if (mapped == 1) return site->InPlaceDeactivate(false);
  if (mapped != 0) return mapped;
  const std::int32_t inkEnabled = ink->primary ? ink->primary->get_InkEnabled() : 0;
  if (ink->column == 0 && verb == kvp::OLEIVERB_SHOW) verb = kvp::OLEIVERB_INPLACEACTIVATE;
  kvp::IOleObject* object = site->m_pOleObject;
  if (!object) return kNoSite;
  if (verb != kvp::OLEIVERB_HIDE) {
    set_client_site_first(site, object);
    if (site->m_linkKind == 0) kvp::ole::ole_set_contained_object(object, 1);
    load_cell(ink->primary, r->pictureFile, r->ink, 1);
    if (!kvp::ole::ole_is_running(object)) {
      WaitCursor wait;
      kvp::ole::ole_run(object);
    }
    if (ink->primary) ink->primary->put_InkEnabled(inkEnabled);
    if (r->request.position.left != r->request.position.right) set_site_rect(site, r->request.position, false);
  }
  if (doc) {
    const HRESULT hr = object->DoVerb(verb, nullptr, &site->m_clientSite, -1, doc, &site->m_rcPos);
    if (kvp::FAILED(hr)) return 0;
  }
  if (verb == kvp::OLEIVERB_HIDE) {
    ink->column = 0;
    return 0;
  }
  ink->row = static_cast<std::int32_t>(r->row);
  ink->column = static_cast<std::int32_t>(r->column);
  if (verb == kvp::OLEIVERB_SHOW) {
    if (auto* inPlace = query<kvp::IOleInPlaceObject>(object, kvp::IID_IOleInPlaceObject)) {
      kvp::HWND window = nullptr;
      if (kvp::SUCCEEDED(inPlace->GetWindow(&window)) && window) {
        kvp::usr::set_window_pos(window, kvp::usr::get_window(window, kvp::GW_HWNDLAST), 0, 0, 0, 0,
                                 kvp::SWP_NOMOVE | kvp::SWP_NOSIZE | kvp::SWP_SHOWWINDOW);
      }
      inPlace->Release();
    }
  }
  return verb == kvp::OLEIVERB_INPLACEACTIVATE ? kInPlaceActivated : 0;
}

void apply_update(KVROICONTROL* site, const KVROI_InkUpdateInfo* u) {
  KVROIINKPICTURE* ink = site->m_pInkPicture;
  if (!ink || !u || !u->value) return;
  CKVInkPicture* p = ink->primary;
  CKVInkPicture* s = ink->secondary;
  std::int32_t v32 = 0;
  std::int16_t v16 = 0;
  switch (u->code) {
    case 24: case 26: case 28: case 35: case 42: case 44: std::memcpy(&v16, u->value, 2); v32 = v16; break;
    default: std::memcpy(&v32, u->value, 4); break;
  }
  if (!p) return;
  switch (u->code) {
    case 23:
      p->put_BackColor(static_cast<std::uint32_t>(v32));
      if (s) s->put_BackColor(static_cast<std::uint32_t>(v32));
      break;
    case 24: p->put_CollectionMode(v32); break;
    case 25: p->put_DynamicRendering(v32); break;
    case 26: p->put_EditingMode(v32); break;
    case 27:
      p->put_Enabled(v32);
      ink->enabled = v32;
      break;
    case 28: p->put_EraserMode(v32); break;
    case 29: p->put_EraserWidth(v32); break;
    case 30: p->put_SupportHighContrastInk(v32); break;
    case 31: p->put_InkEnabled(v32); break;
    case 32: p->put_MarginX(v32); break;
    case 33: p->put_MarginY(v32); break;
    case 34: p->put_MousePointer(v32); break;
    case 35:
      p->put_SizeMode(v32);
      if (s) s->put_SizeMode(v32);
      break;
    case 36: p->put_InkAntiAliased(v32 != 0); break;
    case 38: p->put_IgnorePressure(v32 != 0); break;
    case 39: p->put_InkColor(static_cast<std::uint32_t>(v32)); break;
    case 40: p->put_InkHeight(v32); break;
    case 41: p->put_InkWidth(v32); break;
    case 42: p->put_PenTip(v32); break;
    case 44: p->put_InkTransparency(v32); break;
    default: break;
  }
}

// A printer or metafile: the primary control draws the cell, and its ink is
// drawn over it from the cell's corner.
void draw_on_device(KVROICONTROL* site, KVROI_InkDrawInfo* r) {
  KVROIINKPICTURE* ink = site->m_pInkPicture;
  auto* unknown = query<kvp::IUnknown>(site->m_pOleObject, kvp::IID_IUnknown);
  if (!unknown) return;
  load_cell(ink->primary, r->pictureFile, r->ink, 0);
  kvp::ole::ole_draw(unknown, site->m_formatEtc.dwAspect, r->draw.dc, &r->draw.rect);
  if (auto* control = query<kvp::IInkPicture>(unknown, kvp::IID_IInkPicture)) {
    kvp::IInkRenderer* renderer = nullptr;
    kvp::IInkDisp* strokesOf = nullptr;
    kvp::IInkStrokes* strokes = nullptr;
    if (kvp::SUCCEEDED(control->get_Renderer(&renderer)) && renderer &&
        kvp::SUCCEEDED(control->get_Ink(&strokesOf)) && strokesOf &&
        kvp::SUCCEEDED(strokesOf->get_Strokes(&strokes)) && strokes) {
      // The strokes are drawn with the DC's origin moved to the cell's corner.
      kvp::gdi::Point old{};
      kvp::gdi::offset_viewport_org_ex(r->draw.dc, r->draw.rect.left, r->draw.rect.top, &old);
      renderer->Draw(r->draw.dc, strokes);
      kvp::gdi::set_viewport_org_ex(r->draw.dc, old.x, old.y, nullptr);
    }
    if (strokes) strokes->Release();
    if (strokesOf) strokesOf->Release();
    if (renderer) renderer->Release();
    control->Release();
  }
  unknown->Release();
}

void draw_on_screen(KVROICONTROL* site, KVROI_InkDrawInfo* r) {
  KVROIINKPICTURE* ink = site->m_pInkPicture;
  Rect target = r->draw.rect;
  if (site->m_sizeMode == 1 && !site->m_isOCX) {
    if (empty_rect(site->m_rcNatural)) site->ComputeExtent();
    target = Rect{0, 0, width_of(site->m_rcNatural), height_of(site->m_rcNatural)};
  }
  if (!site->m_pViewObject2 && !site->m_pViewObject && ink->secondControl) {
    site->m_pViewObject2 = query<kvp::IViewObject2>(ink->secondControl, kvp::IID_IViewObject2);
    if (!site->m_pViewObject2) site->m_pViewObject = query<kvp::IViewObject>(ink->secondControl, kvp::IID_IViewObject);
  }
  site->IsDesignMode();
  const std::int32_t w = width_of(target), h = height_of(target);
  if (r->width != w || r->height != h) {
    if (r->width < 0) ink->sized = 0;
    r->width = w;
    r->height = h;
    if (r->bitmap) kvp::gdi::delete_object(r->bitmap);
    r->bitmap = nullptr;
  }
  kvp::HDC memory = nullptr;
  if (!r->bitmap && w > 0 && h > 0) {
    memory = kvp::gdi::create_compatible_dc(r->draw.dc);
    kvp::HBITMAP bitmap = memory ? kvp::gdi::create_compatible_bitmap(r->draw.dc, w, h) : nullptr;
    if (bitmap) {
      void* old = kvp::gdi::select_object(memory, bitmap);
      kvp::HBRUSH brush = kvp::gdi::create_solid_brush(kvp::gdi::get_bk_color(r->draw.dc));
      const Rect all{-10, -10, w + 10, h + 10};
      kvp::gdi::fill_rect(memory, &all, brush);
      kvp::gdi::delete_object(brush);
      if (!ink->sized) {
        ink->sized = 1;
        kvp::IOleObject* own = site->m_pOleObject;
        site->m_pOleObject = ink->secondControl;
        set_site_rect(site, Rect{0, 0, w, h}, true);
        site->m_pOleObject = own;
      }
      load_secondary(ink, r->row, r->column, r->pictureFile, r->ink);
      kvp::IViewObject* view = site->m_pViewObject2 ? site->m_pViewObject2 : site->m_pViewObject;
      if (view) {
        const kvp::RECTL bounds{0, 0, w, h};
        view->Draw(site->m_formatEtc.dwAspect, -1, nullptr, nullptr, nullptr, memory, &bounds, nullptr, nullptr, 0);
      }
      kvp::gdi::select_object(memory, old);
      r->bitmap = bitmap;
    }
  }
  if (r->bitmap) {
    if (!memory) memory = kvp::gdi::create_compatible_dc(r->draw.dc);
    if (memory) {
      void* old = kvp::gdi::select_object(memory, r->bitmap);
      kvp::gdi::bit_blt(r->draw.dc, target.left, target.top, r->width, r->height, memory, 0, 0, kvp::SRCCOPY);
      kvp::gdi::select_object(memory, old);
    }
  }
  if (memory) kvp::gdi::delete_dc(memory);
}

void draw(KVROICONTROL* site, KVROI_InkDrawInfo* r) {
  KVROIINKPICTURE* ink = site->m_pInkPicture;
  if (!ink || !r || !r->draw.dc) return;
  if (ink->column != 0 && static_cast<std::int32_t>(r->row) == ink->row &&
      static_cast<std::int32_t>(r->column) == ink->column)
    return;  // the live control shows the cell being edited
  site->m_drawing = true;
  const std::int32_t technology = kvp::gdi::get_device_caps(r->draw.dc, kvp::TECHNOLOGY);
  if (technology == kvp::DT_RASPRINTER || technology == kvp::DT_METAFILE) draw_on_device(site, r);
  else draw_on_screen(site, r);
  site->m_drawing = false;
}

}  // namespace

// ---- The event sink ----

HRESULT KVInkPictureSiteEvents::Invoke(kvp::DISPID member, kvp::REFIID iid, kvp::LCID lcid, std::uint16_t flags,
                                       kvp::DISPPARAMS* p, kvp::Variant* result, kvp::EXCEPINFO* exception,
                                       std::uint32_t* argError) {
  switch (member) {
    case 27:
      if (m_pButtonDown) *m_pButtonDown = 1;
      Button(Word(p, 0), kvp::WM_LBUTTONDOWN, kvp::WM_RBUTTONDOWN, Word(p, 2), Word(p, 3));
      return kvp::S_OK;
    case 32:
      if (m_pButtonDown) *m_pButtonDown = 0;
      Button(Word(p, 0), kvp::WM_LBUTTONUP, kvp::WM_RBUTTONUP, Word(p, 2), Word(p, 3));
      return kvp::S_OK;
    default:
      return CKVInkPictureSink::Invoke(member, iid, lcid, flags, p, result, exception, argError);
  }
}

void KVInkPictureSiteEvents::Button(std::intptr_t button, std::uint32_t left, std::uint32_t right, std::intptr_t x,
                                    std::intptr_t y) {
  const std::uint32_t message = button == 1 ? left : button == 2 ? right : 0;
  if (message && m_pSite)
    KVROI_InkPictureMouse(m_pSite, message, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
}

void KVInkPictureSiteEvents::SelectionChanged() {
  if (m_pButtonDown) *m_pButtonDown = 0;
  if (m_pSite) KVROI_InkPictureSaveData(m_pSite);
}

// ---- Site operations ----

void KVROI_InkPictureFree(KVROICONTROL* site) {
  KVROIINKPICTURE* ink = site ? site->m_pInkPicture : nullptr;
  if (!ink) return;
  site->m_pInkPicture = nullptr;
  delete ink->sink;
  delete ink->primary;
  delete ink->secondary;
  if (ink->secondControl) ink->secondControl->Release();
  delete ink;
}

void KVROI_InkPictureMouse(KVROICONTROL* site, std::uint32_t message, std::int32_t x, std::int32_t y) {
  kvp::HWND doc = nullptr;
  if (!site || site->DocWindow(&doc) != 0 || !doc) return;
  const bool button = message == kvp::WM_LBUTTONDOWN || message == kvp::WM_LBUTTONUP ||
                      message == kvp::WM_RBUTTONDOWN || message == kvp::WM_RBUTTONUP;
  if (button) {
    x += site->m_rcPos.left;
    y += site->m_rcPos.top;
  }
  const auto lp = static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                           static_cast<std::uint32_t>(x & 0xFFFF));
  kvp::usr::post_message(doc, message, 0, lp);
}

std::int32_t KVROI_InkPictureSaveData(KVROICONTROL* site) {
  KVROIINKPICTURE* ink = site ? site->m_pInkPicture : nullptr;
  if (!ink || !ink->primary || ink->column <= 0 || ink->row < 0 || !site->ClientSite()) return 0;
  auto* control = query<kvp::IInkPicture>(site->m_pOleObject, kvp::IID_IInkPicture);
  if (!control) return 0;
  kvp::IInkDisp* data = nullptr;
  kvp::Variant saved{};
  if (kvp::SUCCEEDED(control->get_Ink(&data)) && data && kvp::SUCCEEDED(data->Save(0, 0, &saved)) &&
      saved.vt == (kvp::VT_ARRAY | kvp::VT_UI1) && saved.parray) {
    const std::uint32_t n = saved.parray->rgsabound[0].cElements;
    auto* blob = static_cast<shBinary*>(KvHeap_malloc(n + 4));
    if (blob) {
      blob->count = n;
      if (n) std::memcpy(shBinary_bytes(blob), saved.parray->pvData, n);
      KVROI_InkPictureData record{static_cast<std::uint32_t>(ink->row), static_cast<std::uint32_t>(ink->column),
                                  blob};
      std::int32_t err = 0;
      site->ClientSite()->OnInkPictureData(reinterpret_cast<const std::int32_t*>(&record), &err);
    }
  }
  kvp::com::variant_clear(&saved);
  if (data) data->Release();
  control->Release();
  return 0;
}

// ---- Exports ----

std::uint32_t KVROI_ControlInsert_InkPic(KVROICONTROL* site) {
  if (!site) return kNullSite;
  const std::int32_t status = insert(site);
  if (status == -4095) return pack(status, -2);
  if (status == -4094) return pack(status, -1);
  return packed(status);
}

std::uint32_t KVROI_ControlActivate_InkPic(KVROICONTROL* site, KVROI_InkActivateInfo* request) {
  if (!site) return kNullSite;
  if (!request) return pack(kNoSite, -9);
  const std::int32_t status = activate(site, request);
  return packed(status);
}

std::uint32_t KVROI_ControlUpdate_InkPic(KVROICONTROL* site, const KVROI_InkUpdateInfo* update) {
  if (!site) return kNullSite;
  apply_update(site, update);
  return 0;
}

std::uint32_t KVROI_ControlShow_InkPic(KVROICONTROL* site, KVROI_InkDrawInfo* request) {
  if (!site) return kNullSite;
  draw(site, request);
  return 0;
}

std::uint32_t KVROI_ControlSaveData_InkPic(KVROICONTROL* site) {
  if (!site) return kNullSite;
  return static_cast<std::uint32_t>(KVROI_InkPictureSaveData(site));
}

std::int32_t KVROI_ControlSaveInk_InkPic(KVROICONTROL* site, shBinary** blob, std::int32_t format,
                                         std::int32_t compression) {
  if (!site || !site->m_pInkPicture || !site->m_pInkPicture->secondary) return 0;
  return site->m_pInkPicture->secondary->SaveInk(blob, format, compression);
}

std::int32_t KVROI_ControlSavePicture_InkPic(KVROICONTROL* site, shBinary** blob, std::int32_t withInk,
                                             std::int32_t format) {
  KVROIINKPICTURE* ink = site ? site->m_pInkPicture : nullptr;
  if (!ink) return 0;
  // The picture of the cell last loaded to be drawn or saved: the
  // secondary wrapper holds it, unless it is the cell being edited, whose
  // live state only the primary has (as has a cell edited while nothing was
  // loaded).
  const bool edited = ink->column != 0 && ink->loadedRow == ink->row && ink->loadedColumn == ink->column;
  CKVInkPicture* from = ink->loadedColumn != 0 && !edited ? ink->secondary : ink->primary;
  if (!from) return 0;
  return from->SavePicture(blob, withInk, static_cast<CKVInkPicture::InkPictureFormat>(format));
}
