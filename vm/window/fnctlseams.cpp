// The defaults of the control seams: each reports the missing service.
#include "vm/window/fnctlseams.h"

#include <atomic>
#include <cstring>
#include <string>

#include "base/render/ctldata.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obvalue.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/window/fnctlwnd.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnresimage.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnwndopen.h"
#include "base/render/menu/menurecords.h"
#include "platform/gdi/gdi.h"
#include "vm/export.h"
#include "vm/ext/kvni.h"

// The toolbar manager (vm/toolbars), which the window layer's own tests may
// leave out.
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarSetDropDown(fn_toolthis* tb, kvp::HWND window);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolBarPaintItem(fn_toolthis* tb, fn_toolitem* item, kvp::HDC dc,
                                                                   kvp::HDC scratch, kvp::HDC maskDc);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolItemLoad(fn_toolthis* tb, fn_toolitem* item, std::uint16_t id);
extern "C" KVVM_API __attribute__((weak)) std::uint32_t FN_ToolItemGetExtents(fn_toolthis* tb);
extern "C" KVVM_API __attribute__((weak)) kvp::HWND FN_ToolBarTipsControl(fn_toolthis* tb);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolItemSetItem(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id,
                                                                  std::uint16_t newId, const char16_t* text);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_ToolItemSetState(fn_toolthis* tb, kvp::HWND owner,
                                                                           std::uint16_t id, std::uint16_t state);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_ToolItemGetState(fn_toolthis* tb, kvp::HWND owner,
                                                                           std::uint16_t id);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_ToolItemGetColor(fn_toolthis* tb, kvp::HWND owner,
                                                                           std::uint16_t id);
extern "C" KVVM_API __attribute__((weak)) void FN_ToolItemSetColor(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id,
                                                                   std::uint32_t colour);

extern "C" KVVM_API __attribute__((weak)) void FN_RPBindEvents(ob_this* s, CTLDATA* record, void* instance);
// The control built-ins (vm/builtins/controls), which not every test of the
// window layer links.
extern "C" KVVM_API __attribute__((weak)) void FN_ComboSetDropWidth(ob_this* s, CTLDATA* record);
extern "C" KVVM_API __attribute__((weak)) void FN_ListBoxSetExtent(ob_this* s, CTLDATA* record);
extern "C" KVVM_API __attribute__((weak)) std::uint32_t FN_CustomControlLoad(ob_this* s, CTLDATA* record);

// The guarded window calls into visual extension objects (vm/ext), which
// the window layer's own tests leave out.
extern "C" __attribute__((weak)) void* ObQsppCreateControl(IKV_VisualNativeObject* native, std::uint32_t exStyle,
                                                           const char16_t* windowName, std::uint32_t style,
                                                           std::int32_t x, std::int32_t y, std::int32_t width,
                                                           std::int32_t height, void* parent, void* instance);

namespace kvvm::fn {
namespace {

std::int32_t d_image_list_add(ob_this* s, OB_OBJECT* object, std::int32_t list, kvp::HWND window, const char16_t* name,
                              std::int32_t* width, std::int32_t* height, std::uint32_t* mask, void* current,
                              void** made) {
  *made = nullptr;
  return FN_ResImageListAdd(s, object, static_cast<std::uint32_t>(list), window, name, width, height, mask, current,
                            made, 0);
}
void d_combo_drop_width(ob_this* s, CTLDATA* r) {
  if (!FN_ComboSetDropWidth) return missing(s, u"the drop width of drop-down list boxes");
  FN_ComboSetDropWidth(s, r);
}
void d_listbox_extent(ob_this* s, CTLDATA* r) {
  if (!FN_ListBoxSetExtent) return missing(s, u"the horizontal extent of list boxes");
  FN_ListBoxSetExtent(s, r);
}
// The Rowpane built-ins' event binding, which not every test of the window
// layer links.
void d_rp_bind_events(ob_this* s, CTLDATA* r) {
  if (!FN_RPBindEvents) {
    missing(s, u"the event binding of Rowpane controls");
    return;
  }
  FN_RPBindEvents(s, r, r && r->object ? ob_get_underlying_object(s, r->object) : nullptr);
}
IKV_VisualNativeObject* visual(void* native) {
  return static_cast<IKV_VisualNativeObject*>(static_cast<IKV_NativeObject*>(native));
}
const char16_t* d_ext_class_name(ob_this*, void* native) {
  if (!native) return nullptr;
  try {
    return visual(native)->GetWindowClassName(0);
  } catch (...) {
    return nullptr;  // the record keeps its class name
  }
}
kvp::HWND d_ext_create_control(ob_this* s, void* native, std::uint32_t exStyle, const char16_t* text,
                               std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height, kvp::HWND parent, kvp::HINSTANCE instance) {
  if (!ObQsppCreateControl) {
    missing(s, u"the windows of visual extension objects");
    return nullptr;
  }
  return static_cast<kvp::HWND>(
      ObQsppCreateControl(visual(native), exStyle, text, style, x, y, width, height, parent, instance));
}
OB_OBJECT* d_instantiate_child(ob_this* s, OB_OBJECT* parent, std::uint32_t field, std::uint32_t classId) {
  OB_OBJECT* child = nullptr;
  ob_instantiate_child_object(s, parent, static_cast<std::uint16_t>(classId), field, &child);
  return child;
}
// The object manager's list copied into one block of the session's storage
// with a null entry after the names, as the image loader reads lists.
const char16_t** d_library_list(ob_this* s, std::int32_t* count) {
  *count = 0;
  std::uint32_t n = 0;
  char16_t** names = s ? ob_get_liblist(s, &n) : nullptr;
  if (!names) return nullptr;
  std::size_t bytes = (n + 1) * sizeof(char16_t*);
  for (std::uint32_t i = 0; i < n; ++i) bytes += (std::char_traits<char16_t>::length(names[i]) + 1) * sizeof(char16_t);
  auto* block = static_cast<std::uint8_t*>(kvstg_alc(s->storage, static_cast<std::uint32_t>(bytes), nullptr));
  if (block) {
    auto** list = reinterpret_cast<const char16_t**>(block);
    auto* text = reinterpret_cast<char16_t*>(block + (n + 1) * sizeof(char16_t*));
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::size_t length = std::char_traits<char16_t>::length(names[i]) + 1;
      std::memcpy(text, names[i], length * sizeof(char16_t));
      list[i] = text;
      text += length;
    }
    list[n] = nullptr;
    *count = static_cast<std::int32_t>(n);
  }
  ob_free_memory(s, names);
  return reinterpret_cast<const char16_t**>(block);
}
void d_free_library_list(ob_this* s, const char16_t** list) {
  if (s && list) ob_free_memory(s, const_cast<char16_t**>(list));
}
// The window's menu bar is built once, by its creation handler (the
// opening seams' attach_menu, FN_WndAttachMenu), when the window exists.
void d_attach_menu(ob_this*, void*, OB_OBJECT*) {}
std::uint32_t d_object_class(ob_this* s, OB_OBJECT* o) { return system_class(s, o); }
// The custom control's library, loaded by the user-object built-ins where
// they are linked; they make a plain frame when it cannot be had.
bool d_external_style(ob_this* s, CTLDATA* r, std::uint32_t* style) {
  if (!FN_CustomControlLoad) {
    missing(s, u"the external user objects' libraries");
    return false;
  }
  *style = FN_CustomControlLoad(s, r);
  return true;
}
// A grid without a toolbar has no record to tell, no extents and no tips.
void d_toolbar_set_dropdown(void* tb, kvp::HWND w) {
  if (!FN_ToolBarSetDropDown) return missing(nullptr, u"the toolbar manager");
  if (tb) FN_ToolBarSetDropDown(static_cast<fn_toolthis*>(tb), w);
}
std::uint32_t d_toolitem_extents(void* tb) {
  if (!FN_ToolItemGetExtents) {
    missing(nullptr, u"the toolbar manager");
    return 0;
  }
  return tb ? FN_ToolItemGetExtents(static_cast<fn_toolthis*>(tb)) : 0;
}
kvp::HWND d_toolbar_tips(void* tb) {
  return tb && FN_ToolBarTipsControl ? FN_ToolBarTipsControl(static_cast<fn_toolthis*>(tb)) : nullptr;
}
// A drop-down grid's item as a button of the toolbar manager: its state
// bits (down, disabled, hot) are the manager's own.
fn_toolitem button_of(const FN_TOOLITEM& item) {
  fn_toolitem b{};
  b.id = item.commandId;
  b.x = item.rect.left;
  b.y = item.rect.top;
  b.width = item.rect.right - item.rect.left;
  b.height = item.rect.bottom - item.rect.top;
  b.state = static_cast<std::uint16_t>(item.state);
  b.text = const_cast<char16_t*>(item.text);
  b.picture = item.picture;
  b.visible = 1;
  return b;
}
void d_toolbar_paint_item(void* tb, kvp::HDC dc, const FN_TOOLITEM* item) {
  if (!FN_ToolBarPaintItem) return missing(nullptr, u"the toolbar manager");
  if (!tb || !dc || !item) return;
  fn_toolitem b = button_of(*item);
  kvp::HDC scratch = kvp::gdi::create_compatible_dc(dc), mask = kvp::gdi::create_compatible_dc(dc);
  FN_ToolBarPaintItem(static_cast<fn_toolthis*>(tb), &b, dc, scratch, mask);
  kvp::gdi::delete_dc(mask);
  kvp::gdi::delete_dc(scratch);
}
// The stock picture of a command id, which the caller deletes.
kvp::HBITMAP d_toolitem_load(void* tb, std::uint16_t commandId) {
  if (!FN_ToolItemLoad) {
    missing(nullptr, u"the toolbar manager");
    return nullptr;
  }
  if (!tb) return nullptr;
  fn_toolitem b{};
  b.id = commandId;
  FN_ToolItemLoad(static_cast<fn_toolthis*>(tb), &b, commandId);
  return b.picture;
}
// A drop-down item's new face: its label and tip as one "label,tip" text.
void d_toolitem_set_item(void* tb, kvp::HWND owner, std::uint16_t id, std::uint16_t picked, const char16_t* tip,
                         const char16_t* text) {
  if (!FN_ToolItemSetItem) return missing(nullptr, u"the toolbar manager");
  if (!tb) return;
  std::u16string both;
  if (text) {
    both = text;
    if (tip) both += u',' + std::u16string(tip);
  }
  FN_ToolItemSetItem(static_cast<fn_toolthis*>(tb), owner, id, picked, text ? both.c_str() : nullptr);
}
void d_toolitem_set_state(void* tb, kvp::HWND owner, std::uint16_t id, std::uint32_t state) {
  if (!FN_ToolItemSetState) return missing(nullptr, u"the toolbar manager");
  if (tb) FN_ToolItemSetState(static_cast<fn_toolthis*>(tb), owner, id, static_cast<std::uint16_t>(state));
}
// No such item: no state bits, colour 0.
std::uint32_t d_toolitem_get_state(void* tb, kvp::HWND owner, std::uint16_t id) {
  const std::int32_t state = tb && FN_ToolItemGetState ? FN_ToolItemGetState(static_cast<fn_toolthis*>(tb), owner, id) : -1;
  return state < 0 ? 0u : static_cast<std::uint32_t>(state);
}
std::uint32_t d_toolitem_get_color(void* tb, kvp::HWND owner, std::uint16_t id) {
  if (!FN_ToolItemGetColor) {
    missing(nullptr, u"the toolbar manager");
    return 0;
  }
  const std::int32_t colour = tb ? FN_ToolItemGetColor(static_cast<fn_toolthis*>(tb), owner, id) : -1;
  return colour == -1 ? 0u : static_cast<std::uint32_t>(colour);
}
void d_toolitem_set_color(void* tb, kvp::HWND owner, std::uint16_t id, std::uint32_t colour) {
  if (!FN_ToolItemSetColor) return missing(nullptr, u"the toolbar manager");
  if (tb) FN_ToolItemSetColor(static_cast<fn_toolthis*>(tb), owner, id, colour);
}

const CtlSeams kDefaults = {KV_FN_CTL_SEAMS(KV_SEAM_DEFAULT)};

std::atomic<const CtlSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::fn::CtlSeams", KV_FN_CTL_SEAMS, *g_seams.load(), kDefaults);

}  // namespace

const CtlSeams& default_ctl_seams() { return kDefaults; }
const CtlSeams& ctl_seams() { return *g_seams.load(std::memory_order_acquire); }
const CtlSeams* install_ctl_seams(const CtlSeams* table) {
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}

}  // namespace kvvm::fn
