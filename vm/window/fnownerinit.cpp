// The objects that some controls make after their window exists and free
// before their record goes: picture records, animation windows, ink hosts,
// graphs and OLE sites.
#include <atomic>
#include <cstring>
#include <string>

#include "base/controls/ink/kvink.h"
#include "base/image/osimage.h"
#include "base/libfile/lmi.h"
#include "base/libsession/libsession.h"
#include "base/memory/kvstg.h"
#include "base/render/ctldata.h"
#include "base/render/drawservice.h"
#include "base/strings/kvstgstr.h"
#include "base/strings/kvtext.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/windowdc.h"
#include "platform/res/resources.h"
#include "platform/user/controls/controls.h"
#include "platform/user/paint.h"
#include "platform/user/timer.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/ole/site/kvroisite.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnengine.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnolesite.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnownerdraw.h"
#include "vm/window/fnres.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntoken.h"
#include "vm/window/fnwndopen.h"

extern "C" {
// The ink hosts of the control built-ins.
KVVM_API __attribute__((weak)) void* FN_InkHostCreate(ob_this*, CTLDATA*, bool picture, bool inactive);
// These weak functions have a null address when nothing defines them, so the seam defaults and
// FN_OwnerFree test the name itself before they call it.
KVVM_API __attribute__((weak)) kvp::HWND FN_InkHostWindow(void* host);
KVVM_API __attribute__((weak)) void FN_InkEditRelease(ob_this*, CTLDATA*);
KVVM_API __attribute__((weak)) void FN_InkPictureRelease(ob_this*, CTLDATA*);
}
__attribute__((weak)) IROIClientSite* FN_OleCreateClientSite(CTLDATA* record, ob_this* session);

namespace {

using namespace kvvm::fn;

constexpr std::uint32_t kAcsCenter = 0x1, kAcsTransparent = 0x2, kAcsAutoPlay = 0x4;
// Gives the container's application name to an OLE site that is made while no application runs.
constexpr std::uint32_t kProductNameString = 325;
// Attributes: the application's appname and displayname, a control's
// visible and its OLE site.
constexpr std::uint32_t kAppName = 0, kAppDisplayName = 10, kAttrVisible = 2, kAttrOleSite = 14;

// ---- Seam defaults: the part is missing, nothing is made ----

// The graph engine's entries, bound by name with the report engine; a
// missing one is reported and does nothing.
template <typename F>
F graph_entry(GraphEntry entry, const char16_t* name) {
  // The engine is loaded before every lookup, since the entry pointers come from it. A null result
  // goes back to the caller, so each caller tests the pointer before use.
  FN_EngineLoad();
  auto f = reinterpret_cast<F>(engine_graph_entry(entry));
  if (!f) missing(nullptr, name);
  return f;
}
// The session goes to the engine as a plain integer. init_graph passes the root session here, not
// the one that owns the control.
void* d_graph_create(ob_this* root, kvstg_context* storage, const BGRDefinitionBlock* d) {
  using Fn = void* (*)(std::intptr_t, kvstg_context*, const BGRDefinitionBlock*);
  auto f = graph_entry<Fn>(GraphEntry::ReCreateGraph, u"the graph engine (BGR_ReCreateGraph)");
  return f ? f(reinterpret_cast<std::intptr_t>(root), storage, d) : nullptr;
}
void d_graph_destroy(void* graph) {
  using Fn = std::int32_t (*)(void*);
  if (auto f = graph_entry<Fn>(GraphEntry::DestroyGraph, u"the graph engine (BGR_DestroyGraph)")) f(graph);
}
void d_graph_show(void* graph, kvp::HDC dc, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  using Fn = std::int32_t (*)(void*, kvp::HDC, std::int32_t, std::int32_t, std::int32_t, std::int32_t);
  if (auto f = graph_entry<Fn>(GraphEntry::ShowGraph, u"the graph engine (BGR_ShowGraph)")) f(graph, dc, x, y, w, h);
}
void* d_ole_client_site(CTLDATA* r, ob_this* s) {
  if (FN_OleCreateClientSite) return FN_OleCreateClientSite(r, s);
  missing(s, u"the OLE client site (FN_OleCreateClientSite)");
  return nullptr;
}
// The OLE container's sites (vm/ole/site), where they are linked.
void* d_ole_create(const FN_OLE_SITE_CREATE* c) {
  // The unlinked case is tested before the argument, so it is reported even for a null c, then
  // without a session.
  if (!KVROI_ControlCreate) {
    missing(c ? c->session : nullptr, u"the OLE container (KVROI_ControlCreate)");
    return nullptr;
  }
  if (!c) return nullptr;
  KVROI_ControlCreateInfo info{};
  // Each copy takes the size of the destination array, so the source arrays in FN_OLE_SITE_CREATE
  // must be at least as large as those in KVROI_ControlCreateInfo.
  std::memcpy(info.displayName, c->displayName, sizeof info.displayName);
  std::memcpy(info.containerAppName, c->appName, sizeof info.containerAppName);
  std::memcpy(info.serverAppName, c->unused, sizeof info.serverAppName);
  info.session = c->session;
  info.object = c->object;
  info.clientSite = static_cast<IROIClientSite*>(c->clientSite);
  KVROICONTROL* site = nullptr;
  if (KVROI_ControlCreate(&info, &site) == 0) return site;
  // A callback object that no site took goes here.
  if (info.clientSite) {
    // The pair takes a count of 0 to 1 and back to 0, which lets an object that nobody holds
    // delete itself. An object with another holder ends with the count it had.
    info.clientSite->AddRef();
    info.clientSite->Release();
  }
  return nullptr;
}
void d_ole_destroy(void* site) {
  if (KVROI_ControlDestroy) KVROI_ControlDestroy(static_cast<KVROICONTROL*>(site));
  else missing(nullptr, u"the OLE container (KVROI_ControlDestroy)");
}
void d_ole_show(void* site, const FN_OLE_SHOW* show) {
  if (!KVROI_ControlShow) {
    missing(nullptr, u"the OLE container (KVROI_ControlShow)");
    return;
  }
  if (!show) return;
  const KVROI_DrawInfo draw{show->dc, show->rect};
  KVROI_ControlShow(static_cast<KVROICONTROL*>(site), &draw);
}
void d_ole_set_binary(void* site, const void* block) {
  if (KVROI_ControlSetBinary) KVROI_ControlSetBinary(static_cast<KVROICONTROL*>(site), block);
  else missing(nullptr, u"the OLE container (KVROI_ControlSetBinary)");
}
void d_ole_set_option(void* s, std::int32_t option, std::int32_t value) {
  auto* site = static_cast<KVROICONTROL*>(s);
  // This one test stands for all five setters below, so they must be linked together.
  if (!KVROI_ControlSetIsDropTarget) {
    missing(nullptr, u"the OLE container's site options");
    return;
  }
  switch (option) {
    // The option numbers are a contract with init_ole, which passes 0 for every OLE class and 1 to
    // 4 for FN_CLASS_OLECONTROL alone. Other numbers are ignored.
    case 0: KVROI_ControlSetIsDropTarget(site, value); break;
    case 1: KVROI_ControlSetDisplayType(site, value); break;
    case 2: KVROI_ControlSetContentsAllowed(site, value); break;
    case 3: KVROI_ControlSetLinkUpdateOptions(site, value); break;
    case 4: KVROI_ControlSetSizeMode(site, value); break;
    default: break;
  }
}
bool d_ole_invisible(void* site) {
  // The start value decides the answer when the function is not linked or leaves the variable
  // alone: the control then counts as visible.
  std::int32_t invisible = 0;
  if (KVROI_ControlGetInvisibleAtRuntime) KVROI_ControlGetInvisibleAtRuntime(static_cast<KVROICONTROL*>(site), &invisible);
  return invisible != 0;
}
std::int32_t d_ole_do_verb(void* site, std::int32_t verb) {
  if (KVROI_ControlDoVerb) return static_cast<std::int32_t>(KVROI_ControlDoVerb(static_cast<KVROICONTROL*>(site), verb));
  missing(nullptr, u"the OLE container (KVROI_MakeStatus)");
  return static_cast<std::int32_t>(0xF058FFF7u);
}
// The library and group of the class: copies in the storage context.
bool class_source(ob_this* s, std::uint16_t groupId, char16_t** library, char16_t** group) {
  const char16_t* lib = ob_get_group_lib(s, groupId);
  const char16_t* name = ob_get_group_name(s, groupId);
  if (!lib || !name) return false;
  *library = kvstg_strdup(s->storage, lib, nullptr);
  *group = kvstg_strdup(s->storage, name, nullptr);
  // When just one copy succeeds the result is false, yet that copy stays in the caller's pointer.
  // init_ole therefore starts both pointers at null and frees whichever is set, whatever this
  // returned.
  return *library && *group;
}
// Without an object, the class named by the key; with one, the first of
// its class and that class's ancestors whose group is named by the key.
bool d_ole_binary_source(ob_this* s, OB_OBJECT* object, const char16_t* key, char16_t** library, char16_t** group) {
  if (!s || !key) return false;
  if (!object) {
    std::int32_t enumeration = 0;
    const ob_class_hndl h = ob_get_class_from_name(s, key, &enumeration);
    const std::uint16_t groupId = ob_class_hndl_group(h);
    // A name that turns out to be an enumeration, or a class of the system group, has no library
    // entry to read a binary from.
    if (groupId == 0xFFFF || enumeration || groupId == s->systemGroupId) return false;
    return class_source(s, groupId, library, group);
  }
  // Climbs from the object's own class. With a class w_child derived from w_base and the key
  // "W_BASE", the first pass compares w_child, the second matches w_base, and the source is the
  // ancestor's library, not the descendant's.
  for (ob_class_hndl h = ob_get_obinst_class_hndl(s, object);;) {
    const std::uint16_t groupId = ob_class_hndl_group(h);
    if (groupId == 0xFFFF || ob_class_hndl_class(h) == 0xC000 || groupId == s->systemGroupId) return false;
    const char16_t* name = ob_get_group_name(s, groupId);
    if (name && kvshared::text::same_ascii_nocase(name, key)) return class_source(s, groupId, library, group);
    const ob_class_hndl parent = ob_get_parent_class(s, h);
    // A class that is its own parent ends the climb; without this test the loop would look at the
    // same class for ever.
    if (parent == h) return false;
    h = parent;
  }
}
kvp::HWND d_window_tooltip(ob_this*, kvp::HWND window) { return FN_CtlCreateTooltip(window); }
void* d_ink_host(ob_this* s, CTLDATA* r, bool picture, bool inactive) {
  if (FN_InkHostCreate) return FN_InkHostCreate(s, r, picture, inactive);
  missing(s, u"the ink hosts (FN_InkHostCreate)");
  return nullptr;
}
kvp::HWND d_ink_window(void* host) { return FN_InkHostWindow ? FN_InkHostWindow(host) : nullptr; }
// The ink edit's start values: while running all of its attributes, always
// its looks and text; then the pointer.
void apply_ink_edit(CTLDATA* r, CKVInkEdit* ink, bool running, const char16_t* pointer) {
  // The cast relies on the class test in d_ink_apply, since createData has a different layout for
  // each kind of control.
  const auto* c = static_cast<const FN_INKEDIT_CREATE*>(r->createData);
  if (!c) return;
  if (running) {
    ink->put_MaxLength(c->limit);
    ink->put_Locked(c->displayOnly);
    ink->put_Factoid(c->factoid ? c->factoid : u"");
    ink->put_IgnorePressure(c->ignorePressure != 0);
    ink->put_InkAntiAliased(c->inkAntialiased != 0);
    ink->put_InkColor(c->inkColor);
    ink->put_InkHeight(c->inkHeight);
    ink->put_InkWidth(c->inkWidth);
    ink->put_InkMode(c->inkMode);
    ink->put_InkTransparency(c->inkTransparency);
    // The sense is reversed: a set insertAsText gives mode 0, a clear one gives mode 1.
    ink->put_InkInsertMode(c->insertAsText ? 0 : 1);
    ink->put_PenTip(static_cast<kvp::InkPenTip>(c->penTip));
    ink->put_RecognitionTimeout(c->recognitionTimer);
    ink->put_UseMouseForInput(c->useMouseForInput);
    // Enabled comes from the window's present style, so a control disabled before this call stays
    // disabled.
    ink->put_Enabled((window_style(r) & kvp::WS_DISABLED) ? 0 : 1);
    ink->LoadCursorW(pointer);
  }
  ink->put_BackColor(FN_ColorToRGB(r->backColor));
  ink->put_FontName(r->font.lfFaceName);
  // A LOGFONT height is negative when it means character height, so the sign is turned: lfHeight
  // -12 sets 12.
  ink->put_FontPointSize(-r->font.lfHeight);
  // Weights from 700 up count as bold, so 600 stays regular.
  ink->put_FontBold(r->font.lfWeight > 699);
  ink->put_FontItalic(r->font.lfItalic != 0);
  ink->put_FontUnderLine(r->font.lfUnderline != 0);
  ink->put_Text(r->text ? r->text : u"");
  ink->put_TextColor(static_cast<std::int32_t>(FN_ColorToRGB(r->textColor)));
  ink->put_SelStart(0);
  // The attribute counts 1 centre and 2 right, the control 2 and 1.
  const std::uint32_t alignment = c->inkFlags & 0x3;
  ink->put_TextAlignment(alignment == 1 ? 2 : alignment == 2 ? 1 : 0);
  // Two separate style bits become a two-bit value: 0x100000 alone gives 1, 0x200000 alone gives
  // 2, both give 3 and neither gives 0.
  ink->put_ScrollBars(((c->inkFlags & 0x100000) ? 1 : 0) | ((c->inkFlags & 0x200000) ? 2 : 0));
  ink->put_RTL((c->rtlFlags & 0x6000) ? 1 : 0);
  if (!running) ink->LoadCursorW(pointer);
}
// The ink picture's: while running its ink and editing attributes and the
// pointer, always its size mode, colour and picture; disabled otherwise.
void apply_ink_picture(CTLDATA* r, CKVInkPicture* ink, bool running, const char16_t* pointer) {
  const auto* c = static_cast<const FN_INKPICTURE_CREATE*>(r->createData);
  if (!c) return;
  if (running) {
    ink->put_AutoErase(c->autoErase);
    ink->put_CollectionMode(c->collectionMode);
    ink->put_DynamicRendering(c->dynamicRendering);
    ink->put_EditingMode(c->editMode);
    ink->put_EraserMode(c->eraserMode);
    ink->put_EraserWidth(c->eraserWidth);
    ink->put_SupportHighContrastInk(c->highContrastInk);
    ink->put_IgnorePressure(c->ignorePressure != 0);
    ink->put_InkAntiAliased(c->inkAntialiased != 0);
    ink->put_InkColor(c->inkColor);
    ink->put_InkHeight(c->inkHeight);
    ink->put_InkWidth(c->inkWidth);
    ink->put_InkTransparency(c->inkTransparency);
    ink->put_InkEnabled(c->inkEnabled);
    ink->put_MarginX(c->marginX);
    ink->put_MarginY(c->marginY);
    ink->put_PenTip(static_cast<kvp::InkPenTip>(c->penTip));
    ink->put_Enabled((window_style(r) & kvp::WS_DISABLED) ? 0 : 1);
    ink->LoadCursorW(pointer);
  }
  ink->put_SizeMode(c->pictureSizeMode);
  ink->put_BackColor(FN_ColorToRGB(r->backColor));
  // A null name leaves the picture as it is, while an empty one clears it.
  if (c->pictureFileName) c->pictureFileName[0] ? ink->LoadPicture(c->pictureFileName) : ink->ClearPicture();
  if (!running) ink->put_Enabled(0);
}
// The host is the ink slot's pointer: the wrapper of the record's kind.
void d_ink_apply(ob_this*, CTLDATA* r, void* host, bool running, const char16_t* pointer) {
  // The host pointer has no type of its own, so the record's classId alone decides which wrapper
  // it is cast to. The host must therefore have been made for this same record.
  if (!r || !host) return;
  if (r->classId == FN_CLASS_INKEDIT) apply_ink_edit(r, static_cast<CKVInkEdit*>(host), running, pointer);
  if (r->classId == FN_CLASS_INKPICTURE) apply_ink_picture(r, static_cast<CKVInkPicture*>(host), running, pointer);
}

const OwnerSeams kDefaults = {KV_FN_OWNER_SEAMS(KV_SEAM_DEFAULT)};
// Never null: it starts at the defaults, and install_owner_seams turns a null table into them.
// owner_seams can therefore dereference it without a test.
std::atomic<const OwnerSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::fn::OwnerSeams", KV_FN_OWNER_SEAMS, *g_seams.load(), kDefaults);

// ---- Helpers ----

ob_this* root_of(ob_this* s) {
  while (s && s->parent) s = s->parent;
  // Returns the outermost session, or null for a null argument. The graph engine, the picture
  // loader and the library reader are given this one.
  return s;
}

// Cuts spaces from the end only, and null gives an empty string. The work is done on a copy
// because the name belongs to the control's create data.
std::u16string trimmed(const char16_t* text) {
  std::u16string t(text ? text : u"");
  while (!t.empty() && t.back() == u' ') t.pop_back();
  return t;
}

// Text longer than 127 characters is cut to leave room for the terminator, and a null source gives
// an empty string.
void copy_text(char16_t (&to)[128], const char16_t* from) {
  std::size_t i = 0;
  for (; from && from[i] && i < 127; ++i) to[i] = from[i];
  to[i] = 0;
}

// The nearest ancestor whose record is a window.
kvp::HWND ancestor_window(kvp::HWND w) {
  // The search starts at the parent, so w is not returned even when it is a window itself. Parents
  // without a record, or with one of another class, are passed over.
  for (kvp::HWND p = kvp::usr::get_parent(w); p; p = kvp::usr::get_parent(p)) {
    if (CTLDATA* r = FN_GetCtlData(p); r && r->classId == FN_CLASS_WINDOW) return p;
  }
  return nullptr;
}

// Registers the control's tip with its window's tooltip control, or updates
// the tool that an earlier set-up added, so that a control has one tool.
void register_tip(ob_this* s, CTLDATA* r, const char16_t* tip, kvp::HWND toolWindow) {
  // Tips exist only in a running application, and an empty tip leaves before the window's tooltip
  // control is asked for.
  if (!task_running(s) || !tip || !tip[0] || !r->hwnd) return;
  kvp::HWND owner = ancestor_window(r->hwnd);
  if (!owner) return;
  kvp::HWND tooltip = owner_seams().window_tooltip(s, owner);
  if (!tooltip) return;
  kvp::ToolInfo ti{};
  ti.cbSize = 40;
  // TTF_IDISHWND makes uId a window handle, and TTF_SUBCLASS lets the tooltip control watch that
  // window's mouse messages itself, so the window needs no code to relay them.
  ti.uFlags = kvp::TTF_IDISHWND | kvp::TTF_SUBCLASS;
  ti.hwnd = owner;
  // This is the window that the mouse is really over. It is the control's own window except for an
  // ink picture, where the ink window lies inside the control.
  ti.uId = reinterpret_cast<std::uintptr_t>(toolWindow);
  kvp::usr::get_client_rect(r->hwnd, &ti.rect);
  ti.hinst = module_handle();
  ti.lpszText = const_cast<char16_t*>(tip);
  // The query writes into the structure it is given, so it works on a copy and ti stays intact for
  // the message below. The null text pointer matters too: otherwise the control would write the
  // tool's text into the tip string.
  kvp::ToolInfo probe = ti;
  probe.lpszText = nullptr;
  const bool known =
      kvp::usr::send_message(tooltip, kvp::TTM_GETTOOLINFOW, 0, reinterpret_cast<kvp::LPARAM>(&probe)) != 0;
  // A tool is identified by its hwnd and uId together, so both must be filled in the same way at
  // every set-up or a second tool would be added.
  kvp::usr::send_message(tooltip, known ? kvp::TTM_SETTOOLINFOW : kvp::TTM_ADDTOOLW, 0,
                         reinterpret_cast<kvp::LPARAM>(&ti));
}

// ---- Pictures ----

struct PictureAttrs {
  // These are borrowed pointers into the create data, good only while that data is unchanged.
  const char16_t* name = nullptr;
  bool originalSize = false;
  const char16_t* url = nullptr;
  const char16_t* tip = nullptr;
};

// For a button the name depends on the window's state at the moment of the call, so the disabled
// picture appears only after a new init. A record without create data gives null names, which the
// callers treat as no picture.
PictureAttrs picture_attrs(CTLDATA* r) {
  PictureAttrs a;
  if (r->classId == FN_CLASS_PICTUREBUTTON) {
    if (auto* c = static_cast<FN_PICBUTTON_CREATE*>(r->createData)) {
      // An empty disabledName is not replaced by pictureName: a disabled button without one shows
      // no picture.
      a.name = (window_style(r) & kvp::WS_DISABLED) ? c->disabledName : c->pictureName;
      a.originalSize = c->originalSize;
    }
  } else if (auto* c = static_cast<FN_PICTURE_CREATE*>(r->createData)) {
    a.name = c->pictureName;
    a.originalSize = c->originalSize;
    a.url = c->url;
    a.tip = c->kyvTipText;
  }
  return a;
}

// Buttons and the other picture classes keep the picture in different run-time slots, so reads and
// writes of the slot go through this function.
std::uint32_t picture_field(CTLDATA* r) {
  return r->classId == FN_CLASS_PICTUREBUTTON ? FN_PICBUTTONRUN_PICTURE : FN_PICTURERUN_PICTURE;
}

// A record made by hand from a shared bitmap: its own copy at the display size.
OS_IMAGE* record_from_bitmap(ob_this* s, kvp::HBITMAP bitmap, const OS_IMAGE_PARMS& p, bool originalSize) {
  // The caller keeps ownership of the bitmap passed in. Returns null when the bitmap can't be
  // described, stored or copied, and then nothing stays allocated.
  kvp::gdi::BitmapDesc d{};
  if (kvp::gdi::get_object(bitmap, sizeof d, &d) <= 0) return nullptr;
  auto* image = static_cast<OS_IMAGE*>(kvstg_alc(s->storage, sizeof(OS_IMAGE), nullptr));
  if (!image) return nullptr;
  *image = OS_IMAGE{};
  image->context = s->storage;
  image->flags = p.flags;
  // The display size is fitted or natural, while the natural size is kept beside it. A 32 by 16
  // bitmap fitted to 100 by 50 has width 100, height 50 and natural size 32 by 16; with
  // originalSize all four come from the bitmap.
  image->width = originalSize ? d.bmWidth : p.width;
  image->height = originalSize ? d.bmHeight : p.height;
  image->naturalWidth = d.bmWidth;
  image->naturalHeight = d.bmHeight;
  image->kind = OSIMG_KIND_BITMAP;
  // The copy is scaled here, once. With flags 0 the source is neither reused nor deleted, so the
  // caller can give the shared bitmap back at once.
  image->bitmap = static_cast<kvp::HBITMAP>(kvp::gdi::copy_image(bitmap, kvp::IMAGE_BITMAP, image->width, image->height, 0));
  if (!image->bitmap) {
    kvstg_fee(s->storage, image);
    return nullptr;
  }
  return image;
}

// Each slot is zeroed after its object goes, so a second call finds nothing to free. init_picture
// depends on that, because it calls this first on every set-up.
void free_picture(ob_this*, CTLDATA* r) {
  std::uintptr_t* field = run_field(r, picture_field(r));
  if (field && *field) {
    // The timer stops before the picture is destroyed, so that it sets off no further ticks for a
    // picture that is gone.
    if (r->hwnd) kvp::usr::kill_timer(r->hwnd, FN_ANIMATION_TIMER);
    osImageDestroy(reinterpret_cast<OS_IMAGE*>(*field));
    *field = 0;
  }
  const std::uint32_t bg =
      r->classId == FN_CLASS_PICTUREBUTTON ? FN_PICBUTTONRUN_PARENT_BACKGROUND : FN_PICTURERUN_PARENT_BACKGROUND;
  // The saved background is freed even when there was no picture, since the two slots are filled
  // separately.
  if (std::uintptr_t* b = run_field(r, bg); b && *b) {
    kvp::gdi::delete_object(reinterpret_cast<kvp::HBITMAP>(*b));
    *b = 0;
  }
}

void init_picture(ob_this* s, CTLDATA* r) {
  free_picture(s, r);
  const PictureAttrs a = picture_attrs(r);
  const bool button = r->classId == FN_CLASS_PICTUREBUTTON;
  std::uintptr_t* field = run_field(r, picture_field(r));
  OS_IMAGE* image = nullptr;
  // Without a window there is no DC or client size, and without a run-time block nowhere to keep
  // the picture, so nothing is made in either case.
  if (a.name && a.name[0] && r->hwnd && field) {
    kvp::HDC dc = kvp::gdi::get_dc(r->hwnd);
    OS_IMAGE_PARMS p{};
    p.context = s->storage;
    p.hdc = dc;
    p.name = a.name;
    FnTaskState* task = task_state(s);
    p.libraries = task ? const_cast<const char16_t**>(task->libraryNames) : nullptr;
    p.session = root_of(s);
    p.flags = OSIMG_ANIMATE | (a.originalSize ? std::uint32_t{OSIMG_NATURAL_SIZE} : 0u);
    if (!a.originalSize) {
      kvp::gdi::Rect client{};
      kvp::usr::get_client_rect(r->hwnd, &client);
      // A button leaves room for its edge on both sides. A client area of 100 by 40 gives a
      // picture of 94 by 34, or 92 by 32 when the record has a drawService. Other picture controls
      // use the whole client area.
      const std::int32_t inset = button ? (r->drawService ? 4 : 3) : 0;
      p.width = client.right - 2 * inset;
      p.height = client.bottom - 2 * inset;
    }
    const std::u16string name = trimmed(a.name);
    // A final "!" marks a stock picture. The test needs the trimmed copy, because a trailing space
    // would hide the mark.
    if (!name.empty() && name.back() == u'!') {
      kvp::HBITMAP bitmap = FN_ResCreateBitmap(s, r->hwnd, name.c_str(), 0);
      // A stock name may belong to a bitmap or to an icon; the bitmap is tried first.
      if (!bitmap) bitmap = FN_ResCreateBitmapFromIcon(s, r->hwnd, name.c_str(), 0, 0);
      if (bitmap) {
        image = record_from_bitmap(s, bitmap, p, a.originalSize);
        // The record has its own copy by now, so the source can go. False from FN_ResRelease means
        // that the resource layer did not take the bitmap back, and it is then deleted here.
        if (!FN_ResRelease(s, bitmap)) kvp::gdi::delete_object(bitmap);
      }
    }
    // Reached for file names, and also for stock names that gave no bitmap or no record.
    if (!image) image = osImageCreate(&p);
    *field = reinterpret_cast<std::uintptr_t>(image);
    // Released only now, because p.hdc is this DC and osImageCreate is given p.
    kvp::gdi::release_dc(r->hwnd, dc);
  }
  if (button && a.originalSize && image) {
    // Twice the inset used above (4 or 3 on each side), so the two must change together. A picture
    // of 32 by 32 makes a button of 38 by 38, or 40 by 40 with a drawService.
    const std::int32_t extra = r->drawService ? 8 : 6;
    const std::int32_t w = image->naturalWidth + extra, h = image->naturalHeight + extra;
    // If the resize below leads back to this function, the sizes match on the second pass and the
    // chain ends.
    if (w != r->width || h != r->height) {
      // The record changes before the window does, because set_window_pos can send size messages
      // before it returns and their handlers should find the new size.
      r->width = w;
      r->height = h;
      if (r->hwnd) {
        kvp::usr::set_window_pos(r->hwnd, nullptr, 0, 0, w, h,
                                 kvp::SWP_NOMOVE | kvp::SWP_NOACTIVATE | kvp::SWP_NOZORDER);
      }
    }
  }
  if (r->classId == FN_CLASS_PICTUREHYPERLINK && a.url && a.url[0]) {
    // The slot borrows the pointer from the create data, which is why free_picture does not free
    // it.
    if (std::uintptr_t* url = run_field(r, FN_PICTURERUN_URL)) *url = reinterpret_cast<std::uintptr_t>(a.url);
  }
  register_tip(s, r, a.tip, r->hwnd);
}

// ---- Animations ----

void free_animation(ob_this*, CTLDATA* r) {
  // Stops and closes the clip but keeps the child window and its slot, so that init_animation can
  // use the window again. The child goes when its parent window is destroyed.
  auto window = reinterpret_cast<kvp::HWND>(run_value(r, FN_ANIMRUN_WINDOW));
  if (window) {
    kvp::usr::send_message(window, kvp::ACM_STOP, 0, 0);
    kvp::usr::send_message(window, kvp::ACM_OPENW, 0, 0);
  }
  // Counts through the slots, so the four rectangle indexes must stay consecutive from
  // FN_ANIMRUN_LEFT to FN_ANIMRUN_BOTTOM.
  for (std::uint32_t f = FN_ANIMRUN_LEFT; f <= FN_ANIMRUN_BOTTOM; ++f) {
    if (std::uintptr_t* v = run_field(r, f)) *v = 0;
  }
}

void init_animation(ob_this* s, CTLDATA* r) {
  free_animation(s, r);
  auto* c = static_cast<FN_ANIMATION_CREATE*>(r->createData);
  std::uintptr_t* field = run_field(r, FN_ANIMRUN_WINDOW);
  if (!c || !field || !r->hwnd) return;
  const std::uint32_t own = window_style(r);
  // The child repeats the control's own disabled and visible state, then adds the animation bits.
  std::uint32_t style = kvp::WS_CHILD | (own & (kvp::WS_DISABLED | kvp::WS_VISIBLE));
  // A clip starts by itself only in a running application.
  if (c->autoPlay && task_running(s)) style |= kAcsAutoPlay;
  if (c->transparent) style |= kAcsTransparent;
  auto window = reinterpret_cast<kvp::HWND>(*field);
  if (!window) {
    window = kvp::usr::create_window(0, u"SysAnimate32", u"", style, 0, 0, r->width, r->height, r->hwnd, nullptr,
                                     module_handle(), nullptr);
    *field = reinterpret_cast<std::uintptr_t>(window);
  } else {
    // A window kept from an earlier set-up may carry old bits, so its whole style is replaced
    // before the clip is opened.
    kvp::usr::set_window_long(window, kvp::GWL_STYLE, static_cast<std::int32_t>(style));
  }
  // Opening gives 0 on failure. The rectangle slots then keep the zeros that free_animation wrote.
  if (window && c->animationName && c->animationName[0] &&
      kvp::usr::send_message(window, kvp::ACM_OPENW, 0, reinterpret_cast<kvp::LPARAM>(c->animationName))) {
    kvp::gdi::Rect rect{};
    // Without the centre style the animation control sizes itself to the clip when it opens, so
    // this reads the clip's size. That is why the style is added only afterwards, and only for a
    // clip that must not set the size.
    kvp::usr::get_client_rect(window, &rect);
    if (!c->originalSize) {
      kvp::usr::set_window_long(window, kvp::GWL_STYLE, static_cast<std::int32_t>(style | kAcsCenter));
      kvp::usr::set_window_pos(window, nullptr, 0, 0, r->width, r->height,
                               kvp::SWP_NOMOVE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE | kvp::SWP_FRAMECHANGED |
                                   kvp::SWP_SHOWWINDOW);
      rect.right = r->width;
      rect.bottom = r->height;
    }
    // A clip of 48 by 50 in a control of 200 by 100 stores 0, 0, 48, 50 at original size and 0, 0,
    // 200, 100 otherwise.
    const std::int32_t values[4] = {rect.left, rect.top, rect.right, rect.bottom};
    for (std::uint32_t f = 0; f < 4; ++f) *run_field(r, FN_ANIMRUN_LEFT + f) = static_cast<std::uintptr_t>(values[f]);
  }
  register_tip(s, r, c->kyvTipText, r->hwnd);
}

// ---- Ink controls ----

void init_ink(ob_this* s, CTLDATA* r, bool picture) {
  if (!r->hwnd) return;
  const OwnerSeams& seam = owner_seams();
  const bool running = task_running(s);
  void** own = nullptr;
  if (picture) {
    if (auto* c = static_cast<FN_INKPICTURE_CREATE*>(r->createData)) own = &c->inkHandle;
  } else if (auto* c = static_cast<FN_INKEDIT_CREATE*>(r->createData)) {
    own = &c->inkHandle;
  }
  // An existing host is used again: first the one in the create data, then, while running, the one
  // in the run-time slot. A new one is made only when both are empty, so repeated set-ups keep one
  // host and merely apply its values again.
  void* host = own ? *own : nullptr;
  if (!host && running) host = reinterpret_cast<void*>(run_value(r, FN_INKRUN_HOST));
  if (!host) {
    host = seam.ink_host(s, r, picture, !running);
    if (host && running) {
      if (std::uintptr_t* f = run_field(r, FN_INKRUN_HOST)) *f = reinterpret_cast<std::uintptr_t>(host);
    }
  }
  // Outside a running application this is the only place where the host is remembered, since the
  // run-time slot is left alone then.
  if (own && host) *own = host;
  if (!host) return;
  // Outside a running application the control keeps its defaults and shows
  // the cross pointer.
  seam.ink_apply(s, r, host, running, running ? r->pointerName : u"Cross!");
  if (picture) {
    auto* c = static_cast<FN_INKPICTURE_CREATE*>(r->createData);
    if (running && c) register_tip(s, r, c->kyvTipText, seam.ink_window(host));
  } else if (kvp::HWND ink = seam.ink_window(host)) {
    // Nothing moves or changes size; SWP_FRAMECHANGED makes the window work out its frame again,
    // which the scroll bar and direction settings can affect. The painting held back here is done
    // by the redraw that follows.
    kvp::usr::set_window_pos(ink, nullptr, 0, 0, 0, 0, kvp::SWP_NOMOVE | kvp::SWP_NOSIZE | kvp::SWP_NOZORDER |
                                                           kvp::SWP_NOREDRAW | kvp::SWP_NOACTIVATE |
                                                           kvp::SWP_FRAMECHANGED);
    kvp::usr::redraw_window(ink, nullptr, nullptr,
                            kvp::RDW_INVALIDATE | kvp::RDW_ERASE | kvp::RDW_ALLCHILDREN | kvp::RDW_FRAME);
  }
}

// ---- Graphs ----

void free_graph(ob_this*, CTLDATA* r) {
  std::uintptr_t* f = run_field(r, FN_GRAPHRUN_GRAPH);
  if (!f || !*f) return;
  // Destruction goes through the seam, so the table in use must match the one that created the
  // graph.
  owner_seams().graph_destroy(reinterpret_cast<void*>(*f));
  *f = 0;
}

void init_graph(ob_this* s, CTLDATA* r) {
  // The slot must be empty on entry, as the new handle replaces whatever it holds. free_graph
  // empties it.
  std::uintptr_t* f = run_field(r, FN_GRAPHRUN_GRAPH);
  if (!f || !r->createData) return;
  BGRDefinitionBlock d{};
  graph_description(r, &d);
  *f = reinterpret_cast<std::uintptr_t>(owner_seams().graph_create(root_of(s), s->storage, &d));
}

// ---- OLE controls ----

FN_OLE_RUN* ole_run(CTLDATA* r) { return static_cast<FN_OLE_RUN*>(r->runData); }

// Reads the run-time block without a test, so ole_run must have been checked first, as free_ole
// and init_ole both do.
void* ole_data_block(CTLDATA* r) { return reinterpret_cast<void*>(ole_run(r)->field[FN_OLERUN_DATA]); }

std::u16string without_extension(const char16_t* key) {
  std::u16string k(key ? key : u"");
  // Only the last extension goes: "w_main.win" gives "w_main" and "a.b.c" gives "a.b". A key
  // without a dot stays whole, and null gives an empty string.
  const std::size_t dot = k.rfind(u'.');
  if (dot != std::u16string::npos) k.erase(dot);
  return k;
}

// Finds the index-th block in the group's binary entry and hands it to the site. Every failure
// ends quietly with the site left without data, and the buffer, entry and library are each
// released only if they were obtained.
void load_ole_binary(ob_this* s, CTLDATA* r, const char16_t* library, const char16_t* group, std::int32_t index) {
  void* site = reinterpret_cast<void*>(run_value(r, FN_OLERUN_SITE));
  if (!site || !library || !group) return;
  LmiLibrary* lib = LMI_OpenRuntimeLibrary(root_of(s), s->storage, library);
  if (!lib) return;
  // The binaries of a group sit beside it in the same library: group w_main reads the entry
  // w_main.bin.
  const std::u16string entry = std::u16string(group) + u".bin";
  if (LMI_OpenEntry(lib, entry.c_str(), LMI_MODE_READ, nullptr) == LMI_OK) {
    LmiEntryInfo info{};
    if (LMI_EntryInformation(lib, entry.c_str(), &info) == LMI_OK && info.size) {
      auto* bytes = static_cast<std::uint8_t*>(kvstg_alc(s->storage, info.size, nullptr));
      if (bytes) {
        const std::int32_t got = LMI_ReadEntry(lib, bytes, info.size);
        if (got > 0) {
          // The search is bounded by the bytes really read, not by the size that the entry
          // reports.
          if (const std::uint8_t* block = ole_binary_block(bytes, static_cast<std::uint32_t>(got), index)) {
            // The block points into the buffer freed just below, so ole_set_binary must finish
            // with it before it returns.
            owner_seams().ole_set_binary(site, block);
          }
        }
        kvstg_fee(s->storage, bytes);
      }
    }
    LMI_CloseEntry(lib);
  }
  LMI_CloseLibrary(lib);
}

void free_ole(ob_this* s, CTLDATA* r) {
  if (!ole_run(r)) return;
  if (void* block = ole_data_block(r)) {
    kvstg_fee(s->storage, block);
    ole_run(r)->field[FN_OLERUN_DATA] = 0;
  }
  if (std::uintptr_t* t = run_field(r, FN_OLERUN_SITE_TOKEN); t && *t) {
    // The token goes before the site, so that it can't lead to a site already destroyed.
    FN_TokenRelease(static_cast<std::uint32_t>(*t));
    *t = 0;
  }
  if (std::uintptr_t* f = run_field(r, FN_OLERUN_SITE); f && *f) {
    owner_seams().ole_destroy(reinterpret_cast<void*>(*f));
    *f = 0;
  }
}

void init_ole(ob_this* s, CTLDATA* r) {
  auto* c = static_cast<FN_OLE_CREATE*>(r->createData);
  // The run-time block is tested once here; the later writes through run_field rely on it and have
  // no test of their own.
  if (!c || !ole_run(r)) return;
  const OwnerSeams& seam = owner_seams();
  const bool running = task_running(s);
  FN_OLE_SITE_CREATE create{};
  if (running) {
    FnTaskState* task = task_state(s);
    const char16_t* name = nullptr;
    if (task && task->appObject) {
      name = static_cast<const char16_t*>(ob_get_ptr_field(s, task->appObject, kAppDisplayName));
      // The application's display name is preferred, and its appname serves when that is null or
      // empty.
      if (!name || !name[0]) name = static_cast<const char16_t*>(ob_get_ptr_field(s, task->appObject, kAppName));
    }
    copy_text(create.appName, name);
  } else {
    kvp::res::load_string(module_handle(), kProductNameString, create.appName, 128);
  }
  const char16_t* display = c->displayName;
  const char16_t* className = nullptr;
  // Without a display name the object's class name is used. If that can't be had either, copy_text
  // leaves an empty or null name as an empty string.
  if ((!display || !display[0]) && r->object && r->object->getClassName(&className) == 0) display = className;
  copy_text(create.displayName, display);
  create.session = s;
  create.object = &r->object;
  // Made before the site because the site takes it at creation. The default ole_create disposes of
  // it when no site results.
  create.clientSite = seam.ole_client_site(r, s);
  void* site = seam.ole_create(&create);
  *run_field(r, FN_OLERUN_SITE) = reinterpret_cast<std::uintptr_t>(site);
  // The null site has already been stored, so the slot tells later code that there is none.
  if (!site) return;
  seam.ole_set_option(site, 0, c->isDragTarget);
  if (r->classId == FN_CLASS_OLECONTROL) {
    seam.ole_set_option(site, 1, c->displayType);
    seam.ole_set_option(site, 2, c->contentsAllowed);
    seam.ole_set_option(site, 3, c->linkUpdateOptions);
    seam.ole_set_option(site, 4, c->sizeMode);
  }
  // Data already held in the run-time block wins over the binary in the library, and the set-up
  // ends with it.
  if (void* block = ole_data_block(r)) {
    seam.ole_set_binary(site, block);
    return;
  }
  const std::u16string key = without_extension(c->binaryKey);
  // Both must start at null, because the clean-up at the end frees whatever is set, even after a
  // failed search.
  char16_t* library = nullptr;
  char16_t* group = nullptr;
  if (!r->object) {
    // Without an object there is no class to climb from, so the key alone names the class.
    if (!key.empty() && seam.ole_binary_source(s, nullptr, key.c_str(), &library, &group)) {
      load_ole_binary(s, r, library, group, c->binaryIndex);
    }
  } else {
    // The site attribute holds a token of the site's address.
    const std::uint32_t token = FN_TokenAdd(site);
    *run_field(r, FN_OLERUN_SITE_TOKEN) = token;
    // The attribute is a 32-bit value, too narrow for an address on a 64-bit platform, hence the
    // token. It is set before the binary is loaded.
    ob_set_long_field(s, r->object, kAttrOleSite, static_cast<std::int32_t>(token));
    if (!key.empty() && seam.ole_binary_source(s, r->object, key.c_str(), &library, &group)) {
      load_ole_binary(s, r, library, group, c->binaryIndex);
    }
    // Asked only after the binary has been offered to the site, as the answer depends on the
    // control that the site holds.
    const bool invisible = seam.ole_invisible_at_runtime(site);
    // An invisible control clears the visible attribute, but only while running; otherwise nothing
    // happens. Any other control follows its window: a hidden window gets verb -3 (OLEIVERB_HIDE)
    // and a visible one is shown.
    if (running && invisible) {
      ob_set_int_field(s, r->object, kAttrVisible, 0);
    } else if (!invisible && r->hwnd) {
      if (!(window_style(r) & kvp::WS_VISIBLE)) seam.ole_do_verb(site, -3);
      else kvp::usr::show_window(r->hwnd, kvp::SW_SHOW);
    }
  }
  if (library) kvstg_fee(s->storage, library);
  if (group) kvstg_fee(s->storage, group);
}

}  // namespace

namespace kvvm::fn {

// The acquire load pairs with the exchange in install_owner_seams, so a thread that sees a new
// table also sees its contents.
const OwnerSeams& owner_seams() { return *g_seams.load(std::memory_order_acquire); }
const OwnerSeams& default_owner_seams() { return kDefaults; }
// Only the pointer is kept, so the table must live for as long as it is installed. The former
// table is returned so that the caller can put it back.
const OwnerSeams* install_owner_seams(const OwnerSeams* table) {
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}

kvp::HWND ink_window(CTLDATA* r) {
  // Looks in the run-time slot first, then in the create data, where init_ink also leaves hosts
  // made outside a running application.
  void* host = reinterpret_cast<void*>(run_value(r, FN_INKRUN_HOST));
  if (!host) {
    if (r->classId == FN_CLASS_INKEDIT && r->createData) host = static_cast<FN_INKEDIT_CREATE*>(r->createData)->inkHandle;
    if (r->classId == FN_CLASS_INKPICTURE && r->createData) {
      host = static_cast<FN_INKPICTURE_CREATE*>(r->createData)->inkHandle;
    }
  }
  return host ? owner_seams().ink_window(host) : nullptr;
}

void graph_description(CTLDATA* r, BGRDefinitionBlock* d) {
  *d = BGRDefinitionBlock{};
  auto* g = static_cast<FN_GRAPH_CREATE*>(r->createData);
  // A record without create data gives a block of default values.
  if (!g) return;
  // A spacing of -1 asks for the engine's defaults. The flag is then 1 and the gap further down is
  // 0, so the -1 itself is not passed on.
  d->defaults = g->spacing == -1 ? 1 : 0;
  d->window = r->hwnd;
  // Types outside 1 to 16 become 0: 16 is kept and 17 gives 0.
  d->type = g->graphType >= 1 && g->graphType <= 16 ? g->graphType : 0;
  d->new3D = g->render3D;
  d->width = r->width;
  d->height = r->height;
  // The title is the record's own text, not a copy, so the block must not be used after that text
  // changes.
  d->title = r->text;
  d->color = FN_ColorToRGB(r->textColor);
  d->shadeColor = g->shadeColor;
  // A transparent colour is passed on unconverted, so that its flag is still there for the engine
  // to see.
  d->bkColor = (r->backColor & FN_COLOR_TRANSPARENT) ? r->backColor : FN_ColorToRGB(r->backColor);
  d->nullData = g->plotNullData;
  d->overlap = static_cast<std::int16_t>(g->overlapPercent);
  d->gap = static_cast<std::int16_t>(g->spacing == -1 ? 0 : g->spacing);
  d->elevation = static_cast<std::int16_t>(g->elevation);
  d->rotation = static_cast<std::int16_t>(g->rotation);
  d->perspective = static_cast<std::int16_t>(g->perspective);
  d->depth = static_cast<std::int16_t>(g->depth);
  d->seriesAxis = g->seriesAxis;
  d->categoryAxis = g->categoryAxis;
  d->valueAxis = g->valuesAxis;
  d->titleAttr = g->titleAttrs;
  d->legend = g->legend;
  d->graphAttr = g->legendAttrs;
  d->seriesSort = g->seriesSort;
  d->categorySort = g->categorySort;
  // Pie attributes count as set when their font has a face name or a height. Otherwise the
  // legend's attributes stand in for them.
  const bool pie = g->pieAttrs.font.lfFaceName[0] != 0 || g->pieAttrs.font.lfHeight != 0;
  d->pieAttr = pie ? g->pieAttrs : g->legendAttrs;
}

// The data is a row of blocks, each a 4-byte count followed by that many bytes, and the result
// points at the count. With counts 3 and 5 in 16 bytes, index 0 gives offset 0 and index 1 gives
// offset 7; index 2 reaches offset 16, where no count fits, and gives null.
const std::uint8_t* ole_binary_block(const std::uint8_t* data, std::uint32_t size, std::int32_t index) {
  if (!data || index < 0) return nullptr;
  std::uint32_t at = 0;
  for (std::int32_t i = 0;; ++i) {
    // The subtraction is unsigned and would wrap if at passed size; the second test covers that
    // case.
    if (size - at < 4 || at > size) return nullptr;
    std::uint32_t count = 0;
    // Copied because a block can start at an odd offset, such as 7 above, where a direct 32-bit
    // read would be unaligned.
    std::memcpy(&count, data + at, 4);
    // Also keeps the sum below from wrapping. At offset 7 of 16 bytes the largest count accepted
    // is 5, which moves at exactly to the end.
    if (count > size - at - 4) return nullptr;  // a count past the entry's end
    if (i == index) return data + at;
    at += 4 + count;
  }
}

}  // namespace kvvm::fn

extern "C" {

// Null arguments and classes without such objects are ignored, so it can be called for any
// control. The record's window should exist by then: pictures, animations and ink hosts are not
// made without one.
void FN_OwnerInit(ob_this* s, CTLDATA* r) {
  if (!s || !r) return;
  switch (r->classId) {
    case FN_CLASS_GRAPH: init_graph(s, r); break;
    case FN_CLASS_OLECONTROL:
    case FN_CLASS_OLECUSTOMCONTROL: init_ole(s, r); break;
    case FN_CLASS_PICTURE:
    case FN_CLASS_PICTUREBUTTON:
    case FN_CLASS_PICTUREHYPERLINK: init_picture(s, r); break;
    case FN_CLASS_ANIMATION: init_animation(s, r); break;
    case FN_CLASS_INKEDIT: init_ink(s, r, false); break;
    case FN_CLASS_INKPICTURE: init_ink(s, r, true); break;
    default: break;
  }
}

// Must run while the record still has its run-time block, and its create data for the ink classes'
// release functions, since the handles are found through the record.
void FN_OwnerFree(ob_this* s, CTLDATA* r) {
  if (!s || !r) return;
  switch (r->classId) {
    case FN_CLASS_GRAPH: free_graph(s, r); break;
    case FN_CLASS_OLECONTROL:
    case FN_CLASS_OLECUSTOMCONTROL: free_ole(s, r); break;
    case FN_CLASS_PICTURE:
    case FN_CLASS_PICTUREBUTTON:
    case FN_CLASS_PICTUREHYPERLINK: free_picture(s, r); break;
    case FN_CLASS_ANIMATION: free_animation(s, r); break;
    case FN_CLASS_INKEDIT:
      // A build without the ink hosts has nothing to release, so the missing function is not
      // reported.
      if (FN_InkEditRelease) FN_InkEditRelease(s, r);
      break;
    case FN_CLASS_INKPICTURE:
      if (FN_InkPictureRelease) FN_InkPictureRelease(s, r);
      break;
    default: break;
  }
}

void FN_OwnerResizePicture(ob_this* s, CTLDATA* r) {
  if (!s || !r) return;
  const PictureAttrs a = picture_attrs(r);
  // A picture without a name can't be loaded again from its attributes, so the one in the slot
  // stays and only its display size changes.
  if (!a.name || !a.name[0]) {
    if (auto* image = reinterpret_cast<OS_IMAGE*>(run_value(r, picture_field(r)))) {
      image->width = r->width;
      image->height = r->height;
    }
    return;
  }
  // A named picture is freed and made again at the new size, which scales from the source and not
  // from the copy already scaled.
  FN_OwnerInit(s, r);
}

}  // extern "C"
