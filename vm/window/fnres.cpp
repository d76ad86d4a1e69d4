// Colour values, the task's shared GDI resources and the stock names with
// their loaders.
#include "vm/window/fnres.h"

#include <atomic>
#include <cstring>
#include <cstddef>
#include <unordered_map>

#include "base/containers/shlist.h"
#include "base/image/osimage.h"
#include "base/memory/kvstg.h"
#include "base/render/colormap.h"
#include "base/render/ctldata.h"
#include "base/render/fonts.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"

namespace {

#include "vm/window/fnresnames.inc"

// The counts bound the lookups and the index check below, so a table that grows without its count
// stops the build.
static_assert(sizeof(kStockPictures) / sizeof(kStockPictures[0]) == FN_STOCK_PICTURE_COUNT);
static_assert(sizeof(kStockIcons) / sizeof(kStockIcons[0]) == FN_STOCK_ICON_COUNT);
static_assert(sizeof(kStockPointers) / sizeof(kStockPointers[0]) == FN_STOCK_POINTER_COUNT);

// The starting transparent colour of stock pictures and of button-face bitmaps other than GIF
// files. Its three bytes are equal, so it reads the same in either byte order.
constexpr std::uint32_t kLightGrey = 0xC0C0C0u;

// ---- Seams ----

std::int32_t d_screen_bits() {
  kvp::HDC dc = kvp::gdi::get_dc(nullptr);
  const std::int32_t bits = kvp::gdi::get_device_caps(dc, kvp::BITSPIXEL) * kvp::gdi::get_device_caps(dc, kvp::PLANES);
  kvp::gdi::release_dc(nullptr, dc);
  return bits;
}
std::int32_t d_screen_dpi_y() {
  kvp::HDC dc = kvp::gdi::get_dc(nullptr);
  const std::int32_t dpi = kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSY);
  kvp::gdi::release_dc(nullptr, dc);
  return dpi;
}

const kvvm::fn::ResSeams kDefaults = {KV_FN_RES_SEAMS(KV_SEAM_DEFAULT)};
// Holds a valid table from the start, and install_res_seams turns null into the defaults, so
// res_seams can dereference it without a test.
std::atomic<const kvvm::fn::ResSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::fn::ResSeams", KV_FN_RES_SEAMS, *g_seams.load(), kDefaults);

// ---- Texts ----

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool same_text(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    if (*a != *b) return false;
  }
  // One text may end first: for "ab" and "abc" the loop stops with the terminator against u'c',
  // and this comparison gives false.
  return *a == *b;
}
// Folds A to Z alone, as lower does, so names that differ in the case of an accented letter stay
// different.
bool same_text_nocase(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}
bool has_bang(const char16_t* name) {
  for (; *name; ++name) {
    if (*name == u'!') return true;
  }
  return false;
}
std::size_t text_length(const char16_t* t) {
  std::size_t n = 0;
  while (t[n]) ++n;
  return n;
}
// The copy comes from the session's storage and belongs to the caller, which frees it with
// kvstg_fee or hands it to a record. Null when the storage gives no block.
char16_t* copy_text(kvstg_context* storage, const char16_t* text, bool lowered) {
  const std::size_t n = text_length(text);
  auto* copy = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>((n + 1) * sizeof(char16_t)), nullptr));
  if (!copy) return nullptr;
  for (std::size_t i = 0; i <= n; ++i) copy[i] = lowered ? lower(text[i]) : text[i];
  return copy;
}
bool contains(const char16_t* text, const char16_t* part) {
  const std::size_t n = text_length(part);
  for (; *text; ++text) {
    std::size_t i = 0;
    while (i < n && text[i] == part[i]) ++i;
    if (i == n) return true;
  }
  return false;
}

const FnStockName* find_stock(const FnStockName* table, std::int32_t count, const char16_t* name) {
  if (!name) return nullptr;
  for (std::int32_t i = 0; i < count; ++i) {
    if (same_text_nocase(table[i].name, name)) return &table[i];
  }
  return nullptr;
}

// ---- The task ----

FnTaskState* task_of(ob_this* s) { return kvvm::fn::task_state(s); }
const char16_t** libraries_of(FnTaskState* task) {
  return task ? const_cast<const char16_t**>(task->libraryNames) : nullptr;
}
kvp::HMODULE vm_module(FnTaskState* task) {
  return task && task->vmInstance ? task->vmInstance : kvvm::fn::module_handle();
}
ob_this* root_of(ob_this* s) {
  while (s && s->parent) s = s->parent;
  return s;
}
FnResourceList* list_of(FnTaskState* task) {
  return task ? static_cast<FnResourceList*>(task->resourceList) : nullptr;
}

// ---- The index ----

struct KeyRef {
  std::int32_t kind;
  // Not owned. A brush key is the colour value itself held in the pointer; for the other kinds the
  // memory must live as long as the map entry that refers to it.
  const void* key;  // a name, a brush key value, a font description
};
struct KeyHash {
  std::size_t operator()(const KeyRef& k) const {
    // Has to agree with KeyEq: a brush is hashed by the pointer's value, which is no address to
    // read from.
    if (k.kind == FN_RES_BRUSH) {
      return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(k.key) ^ 0x2000000000ull) * 0x9E3779B97F4A7C15ull);
    }
    std::uint64_t h = 1469598103934665603ull ^ static_cast<std::uint64_t>(k.kind);
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    if (k.kind == FN_RES_FONT) {
      const auto* b = static_cast<const std::uint8_t*>(k.key);
      // The whole description counts, including the bytes behind the end of the face name, so two
      // fonts share a record when these bytes match too.
      for (std::size_t i = 0; i < sizeof(kvp::gdi::LogFont); ++i) mix(b[i]);
    } else {
      for (const char16_t* t = static_cast<const char16_t*>(k.key); *t; ++t) mix(*t);
    }
    return static_cast<std::size_t>(h);
  }
};
struct KeyEq {
  bool operator()(const KeyRef& a, const KeyRef& b) const {
    if (a.kind != b.kind) return false;
    if (a.kind == FN_RES_BRUSH) return a.key == b.key;
    if (a.kind == FN_RES_FONT) return std::memcmp(a.key, b.key, sizeof(kvp::gdi::LogFont)) == 0;
    // Names compare with their case, so "Arrow!" and "arrow!" are two keys, although find_stock
    // treats them alike.
    return same_text(static_cast<const char16_t*>(a.key), static_cast<const char16_t*>(b.key));
  }
};
// A record with its place in the list and its chains: the later records of
// the same kind and key, and of the same handle, oldest first.
struct Slot {
  FnResource record;
  // Lets FN_ResRelease take the record out of the list without searching for it.
  shlist_node* node;
  Slot* nextSameKey;
  // One handle can serve several records: as icon names, "application!" and "appicon!" both give
  // the task's icon, yet each has a record and a use count of its own.
  Slot* nextSameHandle;
};
static_assert(offsetof(Slot, record) == 0);

struct Index {
  std::unordered_map<KeyRef, Slot*, KeyHash, KeyEq> byKey;  // the oldest record of a key
  std::unordered_map<void*, Slot*> byHandle;                 // the oldest record of a handle
};
Index* index_of(FnResourceList* list) { return list ? static_cast<Index*>(list->index) : nullptr; }

// Walks the links instead of the slots, so an empty chain needs no case of its own. Adding at the
// end keeps the oldest slot at the head, which is the one the maps point to.
void append(Slot*& head, Slot* slot, Slot* Slot::*next) {
  Slot** at = &head;
  while (*at) at = &((*at)->*next);
  *at = slot;
}
// head is the map's own value, so removing the first slot moves the map on to the next one, or to
// null when the chain becomes empty. A slot that is not in the chain changes nothing.
void unlink(Slot*& head, Slot* slot, Slot* Slot::*next) {
  for (Slot** at = &head; *at; at = &((*at)->*next)) {
    if (*at == slot) {
      *at = slot->*next;
      return;
    }
  }
}

const char16_t* int_resource(std::uint16_t id) { return kvp::gdi::make_int_resource(id); }

// ---- Recording ----

// Appends a record with use count 1 (the list made on first need); false
// when it cannot be recorded.
bool record(ob_this* s, std::int32_t kind, void* handle, std::int32_t systemOwned, std::uint32_t trans, void* key) {
  // On false the handle and the key still belong to the caller, which has to dispose of them; on
  // true they belong to the record.
  FnTaskState* task = task_of(s);
  if (!task || !s->storage) return false;
  if (!task->resourceList) {
    auto* list = static_cast<FnResourceList*>(kvstg_alc(s->storage, sizeof(FnResourceList), nullptr));
    if (!list) return false;
    list->records = shlist_new(s->storage, nullptr);
    // Made with new because its maps need their constructors, so it ends with delete, while the
    // list and the slots go back to the storage.
    list->index = new Index();
    task->resourceList = list;
  }
  FnResourceList* list = list_of(task);
  auto* slot = static_cast<Slot*>(kvstg_alc(s->storage, sizeof(Slot), nullptr));
  if (!slot || !list->records) {
    if (slot) kvstg_fee(s->storage, slot);
    return false;
  }
  *slot = Slot{FnResource{kind, systemOwned, handle, 1, trans, key}, nullptr, nullptr, nullptr};
  if (!shlist_insert(list->records, &slot->record)) {
    kvstg_fee(s->storage, slot);
    return false;
  }
  // Has to follow the insert directly, since the list is asked for a node without being told which
  // record is meant.
  slot->node = shlist_get_handle(list->records);
  Index* index = index_of(list);
  // For the first record of a key the map entry keeps this key pointer, not a copy, so the entry
  // has to be changed before the record's key is freed.
  append(index->byKey[KeyRef{kind, key}], slot, &Slot::nextSameKey);
  append(index->byHandle[handle], slot, &Slot::nextSameHandle);
  return true;
}

// The handle of an existing record of the kind and key, its count raised.
void* reuse(ob_this* s, std::int32_t kind, const void* key) {
  FnResource* r = FN_ResTableFind(list_of(task_of(s)), kind, key);
  if (!r) return nullptr;
  // A hit here is one more use, which the caller ends with one FN_ResRelease.
  ++r->useCount;
  return r->handle;
}

// Takes the handle over: it ends up in a record or, unless the system owns it, is destroyed, so
// after null the caller has nothing to free. The name is copied because the record can outlive the
// caller's text.
void* record_named(ob_this* s, std::int32_t kind, void* handle, std::int32_t systemOwned, std::uint32_t trans,
                   const char16_t* name, bool lowered) {
  char16_t* key = copy_text(s->storage, name, lowered);
  if (key && record(s, kind, handle, systemOwned, trans, key)) return handle;
  if (key) kvstg_fee(s->storage, key);
  // Not recorded: the caller could never give it back, so it goes now.
  if (!systemOwned) {
    if (kind == FN_RES_CURSOR) kvp::gdi::destroy_cursor(handle);
    else if (kind == FN_RES_ICON || kind == FN_RES_SMALLICON) kvp::gdi::destroy_icon(handle);
    else kvp::gdi::delete_object(handle);
  }
  return nullptr;
}

void destroy_record(ob_this* s, FnResource* r) {
  switch (r->kind) {
    case FN_RES_BITMAP:
    case FN_RES_BITMAP3D:
      // A handle marked as owned by the system is left alone; the name copy is the record's own in
      // either case.
      if (!r->systemOwned) kvp::gdi::delete_object(r->handle);
      kvstg_fee(s->storage, r->key);
      break;
    case FN_RES_CURSOR:
      if (!r->systemOwned) kvp::gdi::destroy_cursor(r->handle);
      kvstg_fee(s->storage, r->key);
      break;
    case FN_RES_ICON:
    case FN_RES_SMALLICON:
      if (!r->systemOwned) kvp::gdi::destroy_icon(r->handle);
      kvstg_fee(s->storage, r->key);
      break;
    case FN_RES_BRUSH:
      // No key is freed here, since a brush key is a number in the pointer and not a block.
      kvp::gdi::delete_object(r->handle);
      break;
    case FN_RES_FONT:
      kvp::gdi::delete_object(r->handle);
      kvstg_fee(s->storage, r->key);
      break;
    default:
      break;
  }
}

// Multiplies and divides as MulDiv does: rounded half away from zero.
std::int32_t mul_div(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = (c < 0 ? -c : c) / 2;
  // Half the divisor is added with the product's sign before the truncating division: 11 * 96 / 72
  // is (1056 + 36) / 72 = 15, and -11 gives -15. The 64-bit product keeps large factors from
  // overflowing.
  const std::int64_t q = ((p < 0) != (c < 0)) ? (p - (p < 0 ? half : -half)) / c : (p + (p < 0 ? -half : half)) / c;
  return static_cast<std::int32_t>(q);
}

bool ends_nocase(const char16_t* text, std::size_t n, const char16_t* suffix) {
  const std::size_t k = text_length(suffix);
  // Keeps n - k from wrapping around, as both are unsigned.
  if (n < k) return false;
  for (std::size_t i = 0; i < k; ++i) {
    if (lower(text[n - k + i]) != lower(suffix[i])) return false;
  }
  return true;
}

std::size_t face_length(const kvp::gdi::LogFont& f) {
  // A face name that fills the array has no terminator, so the length is capped by LF_FACESIZE.
  std::size_t n = 0;
  while (n < kvp::gdi::LF_FACESIZE && f.lfFaceName[n]) ++n;
  return n;
}

}  // namespace

namespace kvvm::fn {
const ResSeams& res_seams() { return *g_seams.load(std::memory_order_acquire); }
const ResSeams& default_res_seams() { return kDefaults; }
const ResSeams* install_res_seams(const ResSeams* table) {
  // The previous table is returned for the caller to put back. The pointer alone is kept, so a
  // table has to live as long as it is installed.
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}
}  // namespace kvvm::fn

extern "C" {

// ---- Colours ----

std::uint32_t FN_ColorToRGB(std::uint32_t c) {
  // The flags are tested in this order and the first one set decides, whatever the low bits hold.
  if (c & FN_COLOR_WINDOW) return kvp::gdi::get_sys_color(kvp::COLOR_WINDOW);
  if (c & FN_COLOR_WINDOWTEXT) return kvp::gdi::get_sys_color(kvp::COLOR_WINDOWTEXT);
  if (c & FN_COLOR_APPWORKSPACE) return kvp::gdi::get_sys_color(kvp::COLOR_APPWORKSPACE);
  if (c & FN_COLOR_BTNFACE) return kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE);
  if (c & FN_COLOR_INDEX) {
    // Indexes below 128 are system colours, those from 128 on are fixed ones. The values have red
    // in the low byte, so 0xFF0000 is blue and 0x0000FF is red.
    const std::uint32_t index = c & 0xFFFFFFu;
    if (index < 128) return kvp::gdi::get_sys_color(static_cast<int>(index));
    switch (index) {
      case 128: return 0xFF0000u;
      case 129: return 0x0000FFu;
      case 130:
      case 131: return 0x800080u;
      default: return 0xFFFFFFu;
    }
  }
  return c & 0xFFFFFFu;
}
std::uint32_t FN_ResGetColor(std::uint32_t color) { return FN_ColorToRGB(color); }

kvp::HBRUSH FN_CreateColorBrush(std::uint32_t key) {
  // A stock object, which DeleteObject leaves in place, so callers can handle it like the brushes
  // made below.
  if (key & FN_COLOR_TRANSPARENT) return kvp::gdi::get_stock_object(kvp::NULL_BRUSH);
  const std::uint32_t pattern = key >> 24;
  if (pattern == 0) return kvp::gdi::create_solid_brush(key & 0xFFFFFFu);
  // The top byte is the hatch style plus one, since 0 stands for solid: a top byte of 3 gives
  // style 2.
  return kvp::gdi::create_hatch_brush(pattern - 1, key & 0xFFFFFFu);
}

// ---- Stock names ----

std::uint16_t FN_ResGetBitmapID(const char16_t* name) {
  const FnStockName* e = find_stock(kStockPictures, FN_STOCK_PICTURE_COUNT, name);
  // 0 stands for an unknown or null name; FN_ResCreateStockBitmap3D relies on it to turn to the
  // icons instead.
  return e ? e->id : 0;
}
std::uint16_t FN_ResGetIconID(const char16_t* name) {
  const FnStockName* e = find_stock(kStockIcons, FN_STOCK_ICON_COUNT, name);
  return e ? e->id : 0;
}
std::uint16_t FN_ResGetCursorID(const char16_t* name) {
  const FnStockName* e = find_stock(kStockPointers, FN_STOCK_POINTER_COUNT, name);
  return e ? e->id : 0;
}
const char16_t* FN_ResGetBitmapName(std::int32_t index) {
  return index >= 0 && index < FN_STOCK_PICTURE_COUNT ? kStockPictures[index].name : nullptr;
}
const FnStockName* FN_ResGetBitmapTable(std::int32_t* count) {
  if (count) *count = FN_STOCK_PICTURE_COUNT;
  return kStockPictures;
}
const FnStockName* FN_ResGetIconTable(std::int32_t* count) {
  if (count) *count = FN_STOCK_ICON_COUNT;
  return kStockIcons;
}
const FnStockName* FN_ResGetCursorTable(std::int32_t* count) {
  if (count) *count = FN_STOCK_POINTER_COUNT;
  return kStockPointers;
}

// ---- Loaders ----

kvp::HBITMAP FN_ResLoadBitmap(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t* stock,
                              std::uint32_t* transColor, std::int32_t librariesOnly, std::int32_t stockOnly) {
  *stock = 0;
  if (!name) return nullptr;
  FnTaskState* task = task_of(s);
  // A name with "!" that is not in the table goes on to the general search below. transColor is
  // not written for a stock picture, so callers set it beforehand.
  if (has_bang(name)) {
    if (const FnStockName* e = find_stock(kStockPictures, FN_STOCK_PICTURE_COUNT, name)) {
      // A bitmap of its own for each load: its record deletes it at the last
      // release, which must not take a handle that another record holds.
      *stock = 1;
      return kvp::gdi::load_image(vm_module(task), int_resource(e->id), kvp::IMAGE_BITMAP, 0, 0,
                                  kvp::LR_CREATEDIBSECTION);
    }
  }
  if (stockOnly || !name[0] || !s) return nullptr;
  kvp::HDC dc = kvp::gdi::get_dc(window);
  const std::uint32_t layout = dc ? kvp::gdi::get_layout(dc) : 0;
  // A window with a mirrored layout gives a mirrored device context, so the layout is switched off
  // while the picture loads and put back before the context is released.
  if (layout) kvp::gdi::set_layout(dc, 0);
  OS_IMAGE image{};
  kvp::HBITMAP bitmap = nullptr;
  if (osLoadPicture(s->storage, nullptr, dc, name, &image, libraries_of(task), nullptr, 0, 0, root_of(s),
                    librariesOnly)) {
    bitmap = image.bitmap;
    *transColor = (image.flags & OSIMG_TRANSPARENT) ? (image.colour | FN_COLOR_TRANSPARENT) : 0;
    // The caller gets the bitmap alone, so the other parts that the loader filled in are freed
    // here. The blocks go back to the image's own context when it names one, otherwise to the
    // session's storage.
    if (image.bits) kvstg_fee(image.context ? image.context : s->storage, image.bits);
    if (image.header) kvstg_fee(image.context ? image.context : s->storage, image.header);
    if (image.palette) kvp::gdi::delete_object(image.palette);
  }
  if (layout) kvp::gdi::set_layout(dc, layout);
  if (dc) kvp::gdi::release_dc(window, dc);
  return bitmap;
}

kvp::HCURSOR FN_ResLoadCursor(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t* stock,
                              std::int32_t librariesOnly) {
  *stock = 0;
  if (!name) return nullptr;
  FnTaskState* task = task_of(s);
  if (has_bang(name)) {
    std::uintptr_t own = 0, system = 0;
    // These two names are resources of the runtime's module, while the table's ids are loaded with
    // a null module as system cursors. Testing them first puts them ahead of the table.
    if (same_text_nocase(name, u"nosymbol!")) own = FN_RES_NOSYMBOL;
    else if (same_text_nocase(name, u"hyperlink!")) own = FN_RES_HYPERLINK;
    else if (const FnStockName* e = find_stock(kStockPointers, FN_STOCK_POINTER_COUNT, name)) system = e->id;
    if (own || system) {
      *stock = 1;
      return own ? kvp::gdi::load_cursor(vm_module(task), kvp::gdi::make_int_resource(own))
                 : kvp::gdi::load_cursor(nullptr, kvp::gdi::make_int_resource(system));
    }
  }
  if (!name[0] || !s) return nullptr;
  return osLoadCursor(s->storage, nullptr, window, name, 0, libraries_of(task), librariesOnly);
}

namespace {

// The stock rules of icons at a size (0: the standard one); true when one applied.
bool stock_icon(FnTaskState* task, const char16_t* name, bool small, kvp::HICON* out) {
  if (!name[0]) {
    // An empty name means no icon and counts as handled at the standard size. At the small size it
    // is left to FN_ResLoadSmallIcon, which then returns null with stock still 0.
    if (small) return false;
    *out = nullptr;
    return true;
  }
  if (!has_bang(name)) return false;
  const std::int32_t cx = small ? kvp::gdi::get_system_metrics(kvp::SM_CXSMICON) : 0;
  const std::int32_t cy = small ? kvp::gdi::get_system_metrics(kvp::SM_CYSMICON) : 0;
  auto load = [&](kvp::HMODULE module, std::uintptr_t id) -> kvp::HICON {
    if (!small) return kvp::gdi::load_icon(module, kvp::gdi::make_int_resource(id));
    // A shared icon belongs to the system and must not be destroyed by its user, which is why
    // stock icons are recorded as system-owned.
    return kvp::gdi::load_image(module, kvp::gdi::make_int_resource(id), kvp::IMAGE_ICON, cx, cy, kvp::LR_SHARED);
  };
  if (same_text_nocase(name, u"application!") || same_text_nocase(name, u"appicon!")) {
    *out = task ? (small ? task->appSmallIcon : task->appIcon) : nullptr;
  } else if (same_text_nocase(name, u"nosymbol!")) {
    *out = load(vm_module(task), FN_RES_NOSYMBOL);
  } else if (same_text_nocase(name, u"none!")) {
    *out = nullptr;
  } else if (const FnStockName* e = find_stock(kStockIcons, FN_STOCK_ICON_COUNT, name)) {
    // Ids 32512 to 32517 are the system's predefined icons and need a null module; the others are
    // resources of the runtime.
    const bool system = e->id >= 32512 && e->id <= 32517;
    *out = load(system ? nullptr : vm_module(task), e->id);
  } else {
    return false;
  }
  return true;
}

}  // namespace

kvp::HICON FN_ResLoadIcon(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t* stock,
                          std::int32_t librariesOnly, std::int32_t stockOnly) {
  *stock = 0;
  if (!name) return nullptr;
  FnTaskState* task = task_of(s);
  kvp::HICON icon = nullptr;
  // stock can become 1 with a null icon, as for "none!": the name was understood, so no file or
  // library is searched.
  if (stock_icon(task, name, false, &icon)) {
    *stock = 1;
    return icon;
  }
  if (stockOnly || !s) return nullptr;
  return osLoadIcon(s->storage, nullptr, window, name, 0, libraries_of(task), librariesOnly);
}

kvp::HICON FN_ResLoadSmallIcon(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t* stock,
                               std::int32_t librariesOnly, std::int32_t stockOnly) {
  *stock = 0;
  if (!name || !kvvm::fn::version4()) return nullptr;
  FnTaskState* task = task_of(s);
  kvp::HICON icon = nullptr;
  if (stock_icon(task, name, true, &icon)) {
    *stock = 1;
    return icon;
  }
  if (stockOnly || !name[0] || !s) return nullptr;
  return osLoadIconEx(s->storage, nullptr, window, name, 0, libraries_of(task),
                      kvp::gdi::get_system_metrics(kvp::SM_CXSMICON), kvp::gdi::get_system_metrics(kvp::SM_CYSMICON),
                      librariesOnly);
}

// ---- Shared resources ----

FnResource* FN_ResTableFind(FnResourceList* list, std::int32_t kind, const void* key) {
  Index* index = index_of(list);
  // Key 0 is a valid brush key, solid black, so a null key is refused for the other kinds alone.
  if (!index || (!key && kind != FN_RES_BRUSH)) return nullptr;
  auto it = index->byKey.find(KeyRef{kind, key});
  // The use count is left as it is, so a caller that keeps the handle has to go through reuse
  // instead.
  return it == index->byKey.end() ? nullptr : &it->second->record;
}

kvp::HBITMAP FN_ResCreateBitmap(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t librariesOnly) {
  if (!s || !name || !name[0]) return nullptr;
  if (void* h = reuse(s, FN_RES_BITMAP, name)) return h;
  std::int32_t stock = 0;
  std::uint32_t trans = kLightGrey;
  kvp::HBITMAP bitmap = FN_ResLoadBitmap(s, window, name, &stock, &trans, librariesOnly, 0);
  if (!bitmap) return nullptr;
  // Recorded as not system-owned even for a stock picture, because FN_ResLoadBitmap makes a new
  // bitmap at each load.
  return record_named(s, FN_RES_BITMAP, bitmap, 0, trans, name, false);
}

kvp::HBITMAP FN_ResCreateBitmap3D(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t stockOnly) {
  if (!s || !name || !name[0]) return nullptr;
  // The records keep the lower-case name; the caller's text stays as given.
  if (void* h = reuse(s, FN_RES_BITMAP3D, name)) return h;
  char16_t* lowered = copy_text(s->storage, name, true);
  if (!lowered) return nullptr;
  // The keys recorded here are lower case, so "Open!" misses the first lookup but finds an earlier
  // "open!" now, before anything is loaded.
  if (void* h = reuse(s, FN_RES_BITMAP3D, lowered)) {
    kvstg_fee(s->storage, lowered);
    return h;
  }
  std::int32_t stock = 0;
  std::uint32_t trans = kLightGrey;
  kvp::HBITMAP bitmap = FN_ResLoadBitmap(s, window, name, &stock, &trans, 0, stockOnly);
  if (!bitmap) {
    kvstg_fee(s->storage, lowered);
    return nullptr;
  }
  const kvvm::fn::ResSeams& seam = kvvm::fn::res_seams();
  // A name containing ".gif" keeps its pixels and the transparency it was loaded with; in other
  // pictures the grey is replaced by the button face colour.
  if (!contains(lowered, u".gif")) {
    trans = kLightGrey;
    if (seam.screen_bits() < 24 && !stock) {
      // Light grey as this display renders it: the first pixel of the
      // "Open!" picture, turned back into red-low order.
      kvp::HBITMAP probe = kvp::gdi::load_image(vm_module(task_of(s)), int_resource(FN_RES_OPEN_PICTURE),
                                                kvp::IMAGE_BITMAP, 0, 0, kvp::LR_CREATEDIBSECTION);
      if (probe) {
        const std::uint32_t bgr = seam.background_color(probe, 1);
        // Swaps the outer bytes: 0x112233 becomes 0x332211.
        trans = ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
      }
    }
    // A null result is no failure: the loaded bitmap is then recorded with its own colours.
    if (kvp::HBITMAP mapped = seam.replace_color(bitmap, trans, kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE), nullptr)) {
      bitmap = mapped;
    }
  }
  // On success lowered belongs to the record as its key, so it is freed by hand just on the
  // failing path.
  if (!record(s, FN_RES_BITMAP3D, bitmap, 0, trans, lowered)) {
    kvstg_fee(s->storage, lowered);
    kvp::gdi::delete_object(bitmap);
    return nullptr;
  }
  return bitmap;
}

kvp::HBITMAP FN_ResCreateBitmapFromIcon(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t,
                                        std::int32_t stockOnly) {
  if (!s || !name || !name[0]) return nullptr;
  const std::int32_t cx = kvp::gdi::get_system_metrics(kvp::SM_CXSMICON);
  const std::int32_t cy = kvp::gdi::get_system_metrics(kvp::SM_CYSMICON);
  kvp::HICON icon = FN_ResCreateSmallIcon(s, window, name, 0, stockOnly);
  // A small icon may not be available, so the standard one is the second choice; the drawing below
  // scales it to the small size.
  if (!icon) icon = FN_ResListAdd(s, window, name, 0, stockOnly);
  if (!icon) return nullptr;
  kvp::HDC dc = kvp::gdi::get_dc(window);
  kvp::HBITMAP bitmap = kvp::gdi::create_compatible_bitmap(dc, cx, cy);
  if (bitmap) {
    kvp::HDC memory = kvp::gdi::create_compatible_dc(dc);
    kvp::HGDIOBJ old = kvp::gdi::select_object(memory, bitmap);
    const kvp::gdi::Rect all{0, 0, cx, cy};
    kvp::HBRUSH face = kvp::gdi::create_solid_brush(kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE));
    // The bitmap gets no transparent colour of its own, so the icon is drawn over the button face
    // colour.
    kvp::gdi::fill_rect(memory, &all, face);
    kvp::gdi::delete_object(face);
    kvp::gdi::draw_icon_ex(memory, 0, 0, icon, cx, cy, 0, nullptr, kvp::DI_NORMAL);
    // The bitmap has to leave the memory context before that context is deleted and the handle is
    // passed on.
    kvp::gdi::select_object(memory, old);
    kvp::gdi::delete_dc(memory);
  }
  kvp::gdi::release_dc(window, dc);
  // The icon was needed for the drawing alone; this ends the use that getting it had counted.
  FN_ResRelease(s, icon);
  if (!bitmap) return nullptr;
  return record_named(s, FN_RES_BITMAP3D, bitmap, 0, 0, name, false);
}

kvp::HICON FN_ResListAdd(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t librariesOnly,
                         std::int32_t stockOnly) {
  if (!s || !name || !name[0]) return nullptr;
  if (void* h = reuse(s, FN_RES_ICON, name)) return h;
  std::int32_t stock = 0;
  kvp::HICON icon = FN_ResLoadIcon(s, window, name, &stock, librariesOnly, stockOnly);
  if (!icon) return nullptr;
  // stock goes in as the system-owned mark, so the last release drops the record of a stock icon
  // without destroying the icon.
  return record_named(s, FN_RES_ICON, icon, stock, 0, name, false);
}

kvp::HICON FN_ResCreateIcon(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t, std::int32_t) {
  return FN_ResListAdd(s, window, name, 0, 0);
}

kvp::HICON FN_ResCreateSmallIcon(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t librariesOnly,
                                 std::int32_t stockOnly) {
  if (!s || !name || !name[0]) return nullptr;
  if (void* h = reuse(s, FN_RES_SMALLICON, name)) return h;
  std::int32_t stock = 0;
  kvp::HICON icon = FN_ResLoadSmallIcon(s, window, name, &stock, librariesOnly, stockOnly);
  if (!icon) return nullptr;
  return record_named(s, FN_RES_SMALLICON, icon, stock, 0, name, false);
}

kvp::HCURSOR FN_ResCreateCursor(ob_this* s, kvp::HWND window, const char16_t* name, std::int32_t librariesOnly) {
  if (!s || !name || !name[0]) return nullptr;
  if (void* h = reuse(s, FN_RES_CURSOR, name)) return h;
  std::int32_t stock = 0;
  kvp::HCURSOR cursor = FN_ResLoadCursor(s, window, name, &stock, librariesOnly);
  if (!cursor) return nullptr;
  return record_named(s, FN_RES_CURSOR, cursor, stock, 0, name, false);
}

kvp::HBRUSH FN_ResCreateBrush(ob_this* s, std::uint32_t key) {
  if (!s) return nullptr;
  // The 32-bit key travels as a pointer value, which is how KeyHash and KeyEq treat brushes.
  void* k = reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
  if (void* h = reuse(s, FN_RES_BRUSH, k)) return h;
  kvp::HBRUSH brush = FN_CreateColorBrush(key);
  if (!brush) return nullptr;
  if (!record(s, FN_RES_BRUSH, brush, 0, 0, k)) {
    kvp::gdi::delete_object(brush);
    return nullptr;
  }
  return brush;
}

kvp::HFONT FN_ResCreateFont(ob_this* s, kvp::gdi::LogFont* font) {
  if (!s || !font) return nullptr;
  if (void* h = reuse(s, FN_RES_FONT, font)) return h;
  const std::size_t n = face_length(*font);
  // The length test asks for at least one character before the suffix. The caller's own
  // description is changed, and this changed form becomes the record's key.
  if (n > 3 && ends_nocase(font->lfFaceName, n, u" CE")) font->lfCharSet = 238;
  else if (n > 4 && ends_nocase(font->lfFaceName, n, u" CYR")) font->lfCharSet = 204;
  else if (n > 6 && ends_nocase(font->lfFaceName, n, u" Greek")) font->lfCharSet = 161;
  else if (n > 4 && ends_nocase(font->lfFaceName, n, u" TUR")) font->lfCharSet = 162;
  kvp::gdi::LogFont made = *font;
  const kvvm::fn::ResSeams& seam = kvvm::fn::res_seams();
  // A negative height is taken as points and becomes pixels: -10 at 96 dots per inch gives
  // -mul_div(10, 96, 72) = -13. The change is made to a copy, so the key keeps the points and
  // matches later requests.
  if (made.lfHeight < 0) made.lfHeight = -mul_div(-made.lfHeight, seam.screen_dpi_y(), 72);
  kvp::HFONT handle = seam.create_font(&made);
  if (!handle) return nullptr;
  auto* key = static_cast<kvp::gdi::LogFont*>(kvstg_alc(s->storage, sizeof(kvp::gdi::LogFont), nullptr));
  if (key) *key = *font;
  if (!key || !record(s, FN_RES_FONT, handle, 0, 0, key)) {
    if (key) kvstg_fee(s->storage, key);
    kvp::gdi::delete_object(handle);
    return nullptr;
  }
  return handle;
}

std::int32_t FN_ResRelease(ob_this* s, void* handle) {
  FnTaskState* task = task_of(s);
  FnResourceList* list = list_of(task);
  Index* index = index_of(list);
  if (!index || !handle) return 0;
  auto found = index->byHandle.find(handle);
  // 0 tells the caller that the table does not hold this handle; the functions that rebuild a
  // control's cursor, font and icons then destroy it themselves.
  if (found == index->byHandle.end()) return 0;
  Slot* slot = found->second;  // the oldest record of the handle
  FnResource* r = &slot->record;
  if (r->useCount <= 0) return 0;
  if (--r->useCount > 0) return 1;
  // Unindexed before the key copy goes.
  unlink(found->second, slot, &Slot::nextSameHandle);
  if (!found->second) index->byHandle.erase(found);
  auto byKey = index->byKey.find(KeyRef{r->kind, r->key});
  if (byKey != index->byKey.end()) {
    unlink(byKey->second, slot, &Slot::nextSameKey);
    if (!byKey->second) {
      index->byKey.erase(byKey);
    } else if (byKey->first.key == r->key) {
      // The entry was keyed by this record's copy: the next record's serves.
      auto entry = index->byKey.extract(byKey);
      // The entry's key pointer would dangle once this record's key is freed. The next record's
      // key has the same kind and content, so the entry can go back under the same hash.
      entry.key() = KeyRef{r->kind, entry.mapped()->record.key};
      index->byKey.insert(std::move(entry));
    }
  }
  // shlist_remove is not told which node to remove, so the record's node is made the current one
  // first.
  shlist_set_current(list->records, slot->node);
  shlist_remove(list->records);
  // The record lies inside the slot, so its handle and key have to go before the slot's block
  // does.
  destroy_record(s, r);
  kvstg_fee(s->storage, slot);
  // The last record takes the list and the index with it; the cleared pointer makes record() build
  // new ones when next needed.
  if (shlist_get_count(list->records) == 0) {
    shlist_delete(list->records);
    delete index;
    kvstg_fee(s->storage, list);
    task->resourceList = nullptr;
  }
  return 1;
}
std::int32_t FN_ResDestroy(ob_this* s, void* handle) { return FN_ResRelease(s, handle); }

std::uint32_t FN_ResGetTransColor(ob_this* s, kvp::HWND, const char16_t* name, std::int32_t buttonFace) {
  if (!name) return 0;
  // Looks without loading or counting a use; a name with no record gives 0.
  FnResource* r = FN_ResTableFind(list_of(task_of(s)), buttonFace ? FN_RES_BITMAP3D : FN_RES_BITMAP, name);
  return r ? r->transColor : 0;
}

// The copy gets no record, so the caller has to destroy it and cannot give it to FN_ResRelease.
kvp::HICON FN_ResCopyIcon(void*, kvp::HICON icon) { return icon ? kvp::gdi::copy_icon(icon) : nullptr; }

void* FN_ResReadIconData(ob_this* s, const char16_t* name, std::int32_t* size) {
  if (size) *size = 0;
  if (!s || !name || !name[0]) return nullptr;
  return osLoadIconInfoFromLibrary(s->storage, nullptr, libraries_of(task_of(s)), name, size);
}

kvp::HBITMAP FN_ResCreateStockBitmap3D(ob_this* s, kvp::HWND window, const char16_t* name) {
  if (!name || !has_bang(name)) return nullptr;
  // Pictures come first, and a name that is no stock picture is tried as a stock icon. The final 1
  // in both calls keeps files and libraries out.
  if (FN_ResGetBitmapID(name)) return FN_ResCreateBitmap3D(s, window, name, 1);
  return FN_ResCreateBitmapFromIcon(s, window, name, 0, 1);
}

// ---- Control records ----

void FN_CtlRebuildBrush(ob_this* s, CTLDATA* r) {
  if (r) kvvm::fn::ctl_make_brush(s, r);  // gives the old brush back first
}

void FN_CtlRebuildCursor(ob_this* s, CTLDATA* r) {
  if (!r) return;
  // A handle that the table does not know is destroyed directly. The field is cleared before
  // loading, so an empty pointer name or a failed load leaves no stale handle.
  if (r->hCursor && !FN_ResRelease(s, r->hCursor)) kvp::gdi::destroy_cursor(r->hCursor);
  r->hCursor = nullptr;
  if (r->pointerName && r->pointerName[0]) r->hCursor = FN_ResCreateCursor(s, r->hwnd, r->pointerName, 0);
}

void FN_CtlRebuildFont(ob_this* s, CTLDATA* r, std::int32_t redraw) {
  if (!r) return;
  if (r->hFont && !FN_ResRelease(s, r->hFont)) kvp::gdi::delete_object(r->hFont);
  r->hFont = nullptr;
  if (r->font.lfHeight == -1) return;  // no font of its own
  r->hFont = FN_ResCreateFont(s, &r->font);
  // The font is applied when both the window and the font exist; without a window the handle stays
  // in the record.
  if (r->hwnd && r->hFont) kvvm::fn::ctl_apply_font(r, redraw != 0);
}

void FN_CtlRebuildIcon(ob_this* s, CTLDATA* r) {
  if (!r) return;
  // Both old icons are given back before the name is read, so a control that no longer has an icon
  // name ends with both fields null.
  for (kvp::HICON* icon : {&r->hIconLarge, &r->hIconSmall}) {
    if (*icon && !FN_ResRelease(s, *icon)) kvp::gdi::destroy_icon(*icon);
    *icon = nullptr;
  }
  const char16_t* name = kvvm::fn::ctl_icon_name(r);
  if (!name || !name[0]) return;
  r->hIconLarge = FN_ResListAdd(s, r->hwnd, name, 0, 0);
  r->hIconSmall = FN_ResCreateSmallIcon(s, r->hwnd, name, 0, 0);
}

}  // extern "C"
