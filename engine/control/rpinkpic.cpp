// Ink picture cells: their records, controls, data in memory or in
// temporary files, activation and control sites.
#include "engine/control/rpinkpic.h"

#include <cstring>

#include "base/memory/kvstg.h"
#include "engine/expr/util/rphelpers.h"
#include "engine/expr/util/rputil.h"
#include "platform/gdi/gdi.h"

namespace {

RPInkPictureLayer g_baseLayer;
RPInkPictureLayer* g_layer = &g_baseLayer;
std::int32_t g_state = 0;

constexpr std::int32_t kStateFailed = 2;

bool same_text(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    const char16_t x = *a >= u'a' && *a <= u'z' ? static_cast<char16_t>(*a - 32) : *a;
    if (x != *b) return false;
  }
  return *a == *b;
}

// A file's bytes (none for a missing or empty file).
std::vector<std::uint8_t> read_file(RPInstance* r, const std::u16string& name) {
  std::vector<std::uint8_t> bytes;
  void* block = rpReadWholeFile(r, name.c_str());
  if (!block) return bytes;
  std::uint32_t count = 0;
  std::memcpy(&count, block, sizeof count);
  const auto* data = static_cast<const std::uint8_t*>(block) + sizeof count;
  bytes.assign(data, data + count);
  kvstg_fee(r->storage, block);
  return bytes;
}

// Bytes into a new temporary file: its name, empty when it failed.
std::u16string write_temporary(RPInstance* r, const std::vector<std::uint8_t>& bytes) {
  char16_t* name = rpGetTempFileName(r);
  if (!name) return {};
  std::u16string kept = name;
  kvstg_fee(r->storage, name);
  if (!rpWriteWholeFile(r, kept.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size()))) return {};
  return kept;
}

}  // namespace

RPInkPictureLayer& rpInkPictureLayer() { return *g_layer; }
RPInkPictureLayer* rpSetInkPictureLayer(RPInkPictureLayer* layer) {
  RPInkPictureLayer* previous = g_layer == &g_baseLayer ? nullptr : g_layer;
  g_layer = layer ? layer : &g_baseLayer;
  return previous;
}

RPInkPictures& rpInkPictures() {
  static RPInkPictures pictures;
  return pictures;
}

std::int32_t& RPInkPictures::ProcessState() { return g_state; }

std::int32_t RPInkPictures::PointerCode(const char16_t* name) {
  static constexpr struct {
    const char16_t* name;
    std::int32_t code;
  } kPointers[] = {{u"ARROW!", 1},     {u"ICON!", 1},     {u"CROSS!", 2},      {u"IBEAM!", 3},
                   {u"SIZENESW!", 4},  {u"SIZENS!", 5},   {u"SIZENWSE!", 6},   {u"SIZEWE!", 7},
                   {u"UPARROW!", 8},   {u"HOURGLASS!", 9}, {u"NO!", 10},       {u"APPSTARTING!", 11},
                   {u"HELP!", 12},     {u"SIZE!", 13},    {u"HYPERLINK!", 14}};
  if (!name) return 0;
  for (const auto& p : kPointers)
    if (same_text(name, p.name)) return p.code;
  return 0;
}

RPInkPictureItem* RPInkPictures::Item(RPInstance* instance, std::int32_t row, std::int16_t column) {
  if (!instance) return nullptr;
  auto& slot = instances_[instance].items[{row, column}];
  if (!slot) {
    slot = std::make_unique<RPInkPictureItem>();
    slot->instance = instance;
    slot->row = row;
    slot->column = column;
  }
  return slot.get();
}

std::int32_t RPInkPictures::CreateControl(RPInkPictureItem* item) {
  if (!item || item->control) return 0;
  RPInkPictureLayer& layer = rpInkPictureLayer();
  void* control = layer.ControlCreate(RPInkCreateRecord{});
  if (!control) return -4008;
  item->control = control;
  const std::int32_t inserted = layer.InsertInkPicture(control);
  if (inserted < 0) return -4001;
  Cells& cells = instances_[item->instance];
  cells.controls.push_back(control);
  cells.sites.push_back(std::make_unique<KVROIControlSite_RPI>(item));
  layer.SetClientSite(control, cells.sites.back().get());
  layer.SetOptions(control, 0, 1, 2, 0);
  return inserted;
}

std::int32_t RPInkPictures::SetData(RPInkPictureItem* item, const std::vector<std::uint8_t>* ink,
                                    const std::vector<std::uint8_t>* picture) {
  if (!item || !item->instance) return 1;
  RPInstance* r = item->instance;
  item->pendingFile = false;
  item->ink.clear();
  if (g_state != kStateFailed) {
    if (item->row == 0) {
      const std::int32_t made = CreateControl(item);
      if (made < 0) {
        // The first failure turns ink pictures off for the process.
        g_state = kStateFailed;
        if (item->control) {
          rpInkPictureLayer().Destroy(item->control);
          item->control = nullptr;
        }
      }
    } else if (RPInkPictureItem* first = Item(r, 0, item->column)) {
      item->control = first->control;
    }
  }
  if (ink) {
    if (ink->size() <= RP_INK_IN_MEMORY) {
      item->ink = *ink;
    } else {
      item->inkFile = write_temporary(r, *ink);
      item->pendingFile = !item->inkFile.empty();
    }
  }
  item->pictureFile = picture ? write_temporary(r, *picture) : std::u16string();
  return 1;
}

std::int32_t RPInkPictures::Activate(RPInkPictureItem* item, const kvp::gdi::Rect& objectRect, std::int32_t show,
                                     std::int16_t editMode) {
  if (!item || !item->control || g_state == kStateFailed) return 0;
  RPInstance* r = item->instance;
  if (item->pendingFile) {
    item->ink = read_file(r, item->inkFile);
    item->pendingFile = false;
  }
  const bool empty = item->rect.right <= item->rect.left || item->rect.bottom <= item->rect.top;
  const kvp::gdi::Rect rect = empty ? objectRect : item->rect;
  RPInkPictureLayer& layer = rpInkPictureLayer();
  const std::int32_t result = layer.Activate(item->control, item->row, item->column, show, r ? r->window : nullptr,
                                             rect, item->pictureFile, item->ink);
  if ((result & 0x20000) && editMode != 0) layer.Update(item->control, RP_INK_EDIT_MODE, editMode);
  return result;
}

void RPInkPictures::PointerChanged(RPInkPictureItem* item, const char16_t* pointer) {
  if (item && item->control) rpInkPictureLayer().Update(item->control, RP_INK_MOUSE_POINTER, PointerCode(pointer));
}

void RPInkPictures::DestroyAll(RPInstance* instance) {
  auto found = instances_.find(instance);
  if (found == instances_.end()) return;
  Cells& cells = found->second;
  for (auto& [key, item] : cells.items) {
    (void)key;
    if (item->bitmap) kvp::gdi::delete_object(item->bitmap);
  }
  for (void* control : cells.controls) rpInkPictureLayer().Destroy(control);
  instances_.erase(found);
}

KVROIControlSite_RPI::KVROIControlSite_RPI(RPInkPictureItem* item)
    : item(item), instance(item ? item->instance : nullptr) {}

std::int32_t KVROIControlSite_RPI::DataChanged(const std::vector<std::uint8_t>& ink, std::int32_t* out) {
  if (item) rpInkPictures().SetData(item, &ink, nullptr);
  if (out) *out = 0;
  return 0;
}

std::int32_t KVROIControlSite_RPI::SetRect(const kvp::gdi::Rect& rect, std::int32_t* out) {
  if (item) item->rect = rect;
  if (out) *out = 0;
  return 0;
}

std::int32_t KVROIControlSite_RPI::AnswerOne(std::int32_t* out) {
  if (out) *out = 1;
  return 0;
}

std::int32_t KVROIControlSite_RPI::AnswerPair(std::int32_t* first, std::int32_t* second) {
  if (first) *first = 1;
  if (second) *second = 0;
  return 0;
}
