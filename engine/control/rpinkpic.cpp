// Ink picture cells: their records, controls, data in memory or in
// temporary files, activation and control sites.
#include "engine/control/rpinkpic.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "base/blob/kvblob.h"
#include "base/contracts/roisite.h"
#include "base/dbi/dbi.h"
#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "base/seams/seams.h"
#include "engine/buildvariant.h"
#include "engine/control/rppaint.h"
#include "engine/data/retrieve/rpblobio.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpserviceif.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/user/paint.h"

namespace {

using Control = KVROICONTROL*;

// kvvm's ink-picture operations of its OLE container.
struct InkExports {
  // These types are all that describes the exports' signatures here: bind() casts the address it
  // finds without a check, so each field must match its export exactly.
  std::uint32_t (*create)(const KVROI_ControlCreateInfo*, Control*);
  std::uint32_t (*destroy)(Control);
  std::uint32_t (*setClientSite)(Control, IROIClientSite*);
  std::uint32_t (*setIsDropTarget)(Control, std::int32_t);
  std::uint32_t (*setDisplayType)(Control, std::int32_t);
  std::uint32_t (*setContentsAllowed)(Control, std::int32_t);
  std::uint32_t (*setLinkUpdateOptions)(Control, std::int32_t);
  std::uint32_t (*insert)(Control);
  std::uint32_t (*activate)(Control, KVROI_InkActivateInfo*);
  std::uint32_t (*update)(Control, const KVROI_InkUpdateInfo*);
  std::uint32_t (*show)(Control, KVROI_InkDrawInfo*);
  std::uint32_t (*saveData)(Control);
  // Unlike create, insert and show, where 0 is success, the two saves report success as nonzero.
  // They hand back a blob of the shared heap that the receiver has to free.
  std::int32_t (*saveInk)(Control, shBinary**, std::int32_t, std::int32_t);
  std::int32_t (*savePicture)(Control, shBinary**, std::int32_t, std::int32_t);
};

// Stores the address even when it is null, so *out may be called only after a true result.
template <typename F>
bool bind(kvp::HMODULE vm, const char* name, F* out) {
  *out = reinterpret_cast<F>(kvp::dl::get_proc_address(vm, name));
  return *out != nullptr;
}

// Bound by name once kvvm is loaded (all of them or none; tried again
// while it is not); the second build calls its own container.
const InkExports* ink_exports() {
  if constexpr (kvengine::kSecondBuild) {
    // Filled by position, so the list must keep the struct's order. Neighbours of the same type,
    // such as the two saves, could be swapped without the compiler noticing.
    static const InkExports own{KVROI_ControlCreate,
                                KVROI_ControlDestroy,
                                KVROI_ControlSetIROIClientSite,
                                KVROI_ControlSetIsDropTarget,
                                KVROI_ControlSetDisplayType,
                                KVROI_ControlSetContentsAllowed,
                                KVROI_ControlSetLinkUpdateOptions,
                                KVROI_ControlInsert_InkPic,
                                KVROI_ControlActivate_InkPic,
                                KVROI_ControlUpdate_InkPic,
                                KVROI_ControlShow_InkPic,
                                KVROI_ControlSaveData_InkPic,
                                KVROI_ControlSaveInk_InkPic,
                                KVROI_ControlSavePicture_InkPic};
    return &own;
  }
  static std::mutex lock;
  static std::atomic<const InkExports*> bound{nullptr};
  static InkExports exports{};
  // The fast path takes no lock. The acquire pairs with the release store below, so a thread that
  // sees the pointer also sees the filled table.
  if (const InkExports* done = bound.load(std::memory_order_acquire)) return done;
  std::lock_guard<std::mutex> hold(lock);
  // Another thread may have bound the table while this one waited. The mutex already orders the
  // data, so a relaxed load is enough.
  if (const InkExports* done = bound.load(std::memory_order_relaxed)) return done;
  const kvp::HMODULE m = kvp::dl::loaded_module(u"kvvm.dll");
  // Failure is not remembered, so the next call looks for the module again.
  if (!m) return nullptr;
  // Filled aside and copied only when complete, so a missing name leaves the shared table
  // untouched. The chain below stops at the first name that is not found.
  InkExports e{};
  const bool all = bind(m, "KVROI_ControlCreate", &e.create) && bind(m, "KVROI_ControlDestroy", &e.destroy) &&
                   bind(m, "KVROI_ControlSetIROIClientSite", &e.setClientSite) &&
                   bind(m, "KVROI_ControlSetIsDropTarget", &e.setIsDropTarget) &&
                   bind(m, "KVROI_ControlSetDisplayType", &e.setDisplayType) &&
                   bind(m, "KVROI_ControlSetContentsAllowed", &e.setContentsAllowed) &&
                   bind(m, "KVROI_ControlSetLinkUpdateOptions", &e.setLinkUpdateOptions) &&
                   bind(m, "KVROI_ControlInsert_InkPic", &e.insert) &&
                   bind(m, "KVROI_ControlActivate_InkPic", &e.activate) &&
                   bind(m, "KVROI_ControlUpdate_InkPic", &e.update) && bind(m, "KVROI_ControlShow_InkPic", &e.show) &&
                   bind(m, "KVROI_ControlSaveData_InkPic", &e.saveData) &&
                   bind(m, "KVROI_ControlSaveInk_InkPic", &e.saveInk) &&
                   bind(m, "KVROI_ControlSavePicture_InkPic", &e.savePicture);
  if (!all) return nullptr;
  exports = e;
  bound.store(&exports, std::memory_order_release);
  return &exports;
}

Control as(void* control) { return static_cast<Control>(control); }

// Bytes as a blob of the shared heap for one call (none for no bytes).
struct HeapBlob {
  // The block is a 4-byte count followed by the bytes, so 10 bytes of ink take 14. If the
  // allocation fails, blob stays null and the call goes out as if there were no ink.
  explicit HeapBlob(const std::vector<std::uint8_t>* bytes) {
    if (!bytes || bytes->empty()) return;
    blob = static_cast<shBinary*>(KvHeap_malloc(static_cast<std::uint32_t>(bytes->size()) + 4));
    if (!blob) return;
    blob->count = static_cast<std::uint32_t>(bytes->size());
    std::memcpy(shBinary_bytes(blob), bytes->data(), bytes->size());
  }
  ~HeapBlob() {
    // The block lasts until the method that built it returns; ownership stays here and does not
    // pass to the container.
    if (blob) KvHeap_free(blob);
  }
  HeapBlob(const HeapBlob&) = delete;
  HeapBlob& operator=(const HeapBlob&) = delete;
  shBinary* blob = nullptr;
};

const char16_t* file_or_none(const std::u16string* name) { return name && !name->empty() ? name->c_str() : nullptr; }

// The ink pictures of kvvm's OLE container; without kvvm the base's
// answers (no control is made).
class VmInkPictureLayer final : public RPInkPictureLayer {
 public:
  void* ControlCreate(const RPInkCreateRecord& record) override {
    const InkExports* e = ink_exports();
    if (!e) return RPInkPictureLayer::ControlCreate(record);
    KVROI_ControlCreateInfo info{};
    copy(info.displayName, record.secondName);
    copy(info.containerAppName, record.className);
    Control made = nullptr;
    // A failing create may still have handed out a control. Only this method knows of it, so it is
    // destroyed here.
    if (e->create(&info, &made) != 0) {
      if (made) e->destroy(made);
      return nullptr;
    }
    return made;
  }
  std::int32_t InsertInkPicture(void* control) override {
    const InkExports* e = ink_exports();
    if (!e) return RPInkPictureLayer::InsertInkPicture(control);
    // CreateControl tests for a negative result, so any failure status is turned into -1.
    return e->insert(as(control)) == 0 ? 0 : -1;
  }
  void SetClientSite(void* control, KVROIControlSite_RPI* site) override {
    if (const InkExports* e = ink_exports()) e->setClientSite(as(control), site);
  }
  void SetOptions(void* control, std::int32_t dropTarget, std::int32_t display, std::int32_t contents,
                  std::int32_t linkUpdate) override {
    const InkExports* e = ink_exports();
    if (!e) return;
    e->setIsDropTarget(as(control), dropTarget);
    e->setDisplayType(as(control), display);
    e->setContentsAllowed(as(control), contents);
    e->setLinkUpdateOptions(as(control), linkUpdate);
  }
  std::int32_t Activate(void* control, std::int32_t row, std::int32_t column, std::int32_t show, void* window,
                        const kvp::gdi::Rect& rect, const std::u16string& picture,
                        const std::vector<std::uint8_t>& ink) override {
    const InkExports* e = ink_exports();
    if (!e) return RPInkPictureLayer::Activate(control, row, column, show, window, rect, picture, ink);
    // Has to stay in scope until activate returns, because the request only borrows its block.
    HeapBlob blob(&ink);
    KVROI_InkActivateInfo request{};
    request.row = static_cast<std::uint32_t>(row);
    request.column = static_cast<std::uint32_t>(column);
    request.request.kind = static_cast<std::uint32_t>(show);
    request.request.parent = static_cast<kvp::HWND>(window);
    request.request.position = rect;
    request.pictureFile = file_or_none(&picture);
    request.ink = blob.blob;
    // The status is passed on unchanged, since RPInkPictures::Activate tests a bit in it.
    return static_cast<std::int32_t>(e->activate(as(control), &request));
  }
  std::int32_t Update(void* control, std::int32_t property, std::int32_t value) override {
    const InkExports* e = ink_exports();
    if (!e) return RPInkPictureLayer::Update(control, property, value);
    // These properties are 16-bit.
    const bool narrow = property == 24 || property == 26 || property == 28 || property == 35 || property == 42 ||
                        property == 44;
    // The container gets a pointer and not a value, so the target must have the property's width:
    // property 28 points at this 16-bit copy, property 29 at the 32-bit value. Both are local to
    // this call and end with it.
    const auto half = static_cast<std::int16_t>(value);
    const KVROI_InkUpdateInfo update{property, narrow ? static_cast<const void*>(&half) : &value};
    return static_cast<std::int32_t>(e->update(as(control), &update));
  }
  void Destroy(void* control) override {
    if (const InkExports* e = ink_exports()) e->destroy(as(control));
  }
  void SaveData(void* control) override {
    if (const InkExports* e = ink_exports()) e->saveData(as(control));
  }
  std::int32_t Show(void* control, RPInkShowRecord& record) override {
    const InkExports* e = ink_exports();
    if (!e) return RPInkPictureLayer::Show(control, record);
    HeapBlob blob(record.ink);
    KVROI_InkDrawInfo draw{};
    draw.row = static_cast<std::uint32_t>(record.row);
    draw.column = static_cast<std::uint32_t>(record.column);
    draw.draw.dc = record.dc;
    draw.draw.rect = record.rect;
    draw.pictureFile = file_or_none(record.pictureFile);
    draw.ink = blob.blob;
    // The cell's cached picture: its size in the first two state values.
    draw.width = record.state[0];
    draw.height = record.state[1];
    draw.bitmap = record.bitmap;
    // Width, height and bitmap travel both ways, as the container may replace them. They are
    // copied back even after a failure; Paint then decides whether to keep them. The third state
    // value is not passed at all.
    const std::uint32_t status = e->show(as(control), &draw);
    record.state[0] = draw.width;
    record.state[1] = draw.height;
    record.bitmap = draw.bitmap;
    return status == 0 ? 0 : -1;
  }
  std::int32_t SaveInk(void* control, std::int32_t format, std::vector<std::uint8_t>* out) override {
    const InkExports* e = ink_exports();
    shBinary* blob = nullptr;
    return e ? take_heap_blob(e->saveInk(as(control), &blob, format, 0), blob, out) : -1;
  }
  std::int32_t SavePicture(void* control, std::int32_t format, std::vector<std::uint8_t>* out) override {
    const InkExports* e = ink_exports();
    shBinary* blob = nullptr;
    return e ? take_heap_blob(e->savePicture(as(control), &blob, 1, format), blob, out) : -1;
  }

 private:
  // The blob of the shared heap that a save produced, as bytes: 0, or -1
  // when the save failed.
  static std::int32_t take_heap_blob(std::int32_t saved, shBinary* blob, std::vector<std::uint8_t>* out) {
    // Copies before freeing, and frees whatever the outcome. Success takes both a nonzero result
    // and a blob: 1 without a blob still gives -1.
    if (blob && out) out->assign(shBinary_bytes(blob), shBinary_bytes(blob) + blob->count);
    if (blob) KvHeap_free(blob);
    return saved && blob ? 0 : -1;
  }
  // Cuts the text to fit and always ends it with a zero: with N = 4, "ABCDE" becomes "ABC". A null
  // source gives an empty string.
  template <std::size_t N>
  static void copy(char16_t (&to)[N], const char16_t* from) {
    std::size_t i = 0;
    for (; from && from[i] && i + 1 < N; ++i) to[i] = from[i];
    to[i] = 0;
  }
};

VmInkPictureLayer g_vmLayer;
// Never null, since rpSetInkPictureLayer puts g_vmLayer back for a null argument. Callers
// therefore use it without a test.
RPInkPictureLayer* g_layer = &g_vmLayer;
// The default layer asks the virtual machine's OLE container (this build's
// own in the second build).
KV_SEAM_REGISTER_ONE(g_inkPictureLayerRegistration, "rpSetInkPictureLayer", "inkPictureLayer", g_layer == &g_vmLayer,
                     KV_SEAM_REAL);
// One state for all reports. Once SetData has set it to kStateFailed, reading, activating and
// saving ink end early. ProcessState hands out a reference, so callers can change it too.
std::int32_t g_state = 0;

constexpr std::int32_t kStateFailed = 2;

// Only a is folded to upper case, and only its letters a to z, so b must already be in upper case:
// "arrow!" matches "ARROW!", but not the other way round. The last comparison rejects a mere
// prefix.
bool same_text(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    const char16_t x = *a >= u'a' && *a <= u'z' ? static_cast<char16_t>(*a - 32) : *a;
    if (x != *b) return false;
  }
  return *a == *b;
}

// A blob block (a 32-bit count and the bytes) as bytes; the block is freed.
std::vector<std::uint8_t> take_block(RPInstance* r, void* block) {
  std::vector<std::uint8_t> bytes;
  // A null block and a block with a count of 0 both come out empty. A caller that must tell them
  // apart looks at the pointer before the call.
  if (!block) return bytes;
  std::uint32_t count = 0;
  // Copying the count avoids relying on the alignment of the block.
  std::memcpy(&count, block, sizeof count);
  const auto* data = static_cast<const std::uint8_t*>(block) + sizeof count;
  bytes.assign(data, data + count);
  kvstg_fee(r->storage, block);
  return bytes;
}

// A file's bytes (none for a missing or empty file).
std::vector<std::uint8_t> read_file(RPInstance* r, const std::u16string& name) {
  return take_block(r, rpReadWholeFile(r, name.c_str()));
}

// Bytes into a new temporary file: its name, empty when it failed.
std::u16string write_temporary(RPInstance* r, const std::vector<std::uint8_t>& bytes) {
  // The name is a block of the report's storage, so it is copied before it is freed. An empty
  // result stands for failure, and SetData then records no file for the cell.
  char16_t* name = rpGetTempFileName(r);
  if (!name) return {};
  std::u16string kept = name;
  kvstg_fee(r->storage, name);
  if (!rpWriteWholeFile(r, kept.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size()))) return {};
  return kept;
}

// The ink-picture object of a blob column, or none.
RPInkPicDef* ink_object(const RPInstance* r, std::int32_t c) {
  const RPDataTable* t = r ? r->dataTable : nullptr;
  // Column 0 is refused: with a columnCount of 5 the valid numbers are 1 to 4.
  if (!t || c < 1 || c >= t->columnCount) return nullptr;
  const RPColumnInfo& info = t->columns[c];
  if (info.type != RP_TYPE_BLOB && info.type != RP_TYPE_BLOB2) return nullptr;
  // The kind has to be tested first; it is what makes the static_cast valid.
  return info.object && info.object->kind == RP_GOB_INKPIC ? static_cast<RPInkPicDef*>(info.object) : nullptr;
}


// From here on come free functions in the shapes that the tables of Registrar expect. The work
// itself is done by the one RPInkPictures object.
std::int32_t read_blobs(RPInstance* r, KvDbRequest* block, std::int32_t row, std::int32_t column) {
  return rpInkPictures().ReadFromDatabase(r, block, row, column);
}
std::int32_t write_blobs(RPInstance* r, KvDbRequest* block, RPDataBuffer* buffer, std::int32_t row,
                         std::int32_t column, std::u16string* statement) {
  return rpInkPictures().WriteBlobs(r, block, buffer, row, column, statement);
}
void reset_modified(RPInstance* r) { rpInkPictures().ResetModified(r); }

void release_all(RPInstance* r) { rpInkPictures().DestroyAll(r); }

std::int32_t paint_cell(RPInstance* r, RPPaintContext* context, std::int32_t row, RPGob* object) {
  return rpInkPictures().Paint(r, context, row, object);
}

// Ink cells belong to the rows of the primary buffer. A change blob
// carries a cell's ink only when its control handed new ink back.
bool change_bytes(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column, void*,
                  std::vector<std::uint8_t>* out) {
  if (buffer != RP_BUFFER_PRIMARY || !ink_object(r, column) || !out) return false;
  // Find and not Item: asking whether a cell has changed must not create it.
  RPInkPictureItem* item = rpInkPictures().Find(r, row, static_cast<std::int16_t>(column));
  if (!item || !item->modified) return false;
  *out = item->pendingFile && !item->inkFile.empty() ? read_file(r, item->inkFile) : item->ink;
  return true;
}

bool take_bytes(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column, const std::uint8_t* bytes,
                std::size_t count) {
  // The row is checked before the cell is asked for, because Item would create a cell for whatever
  // row number it is given.
  if (buffer != RP_BUFFER_PRIMARY || !ink_object(r, column) || !r->dataTable->IsValidRowIndex(0, row)) return false;
  RPInkPictures& pictures = rpInkPictures();
  // Going through TakeData marks the cell and its row as modified, just as ink coming from the
  // control does.
  return pictures.TakeData(pictures.Item(r, row, static_cast<std::int16_t>(column)),
                           std::vector<std::uint8_t>(bytes, bytes + count)) != 0;
}

// The cell's control shows the picture's ink pointer for the row.
void pointer(RPInstance* r, std::int32_t row, RPObjectDef* object) {
  if (!r || !object || object->kind != RP_GOB_INKPIC) return;
  auto* d = static_cast<RPInkPicDef*>(object);
  RPInkPictureItem* item = rpInkPictures().Find(r, row, d->id);
  if (!item || !item->control) return;
  // The ink pointer wins over the object's general one. With neither, the empty name below leads
  // to pointer code 0.
  RPAttrValue* named = d->inkPointer ? d->inkPointer : d->pointer;
  // Attributes are evaluated for r->evaluationRow, so it is switched to this row and put back at
  // the end. Left changed, it would make later expressions use the wrong row.
  const std::int32_t saved = r->evaluationRow;
  r->evaluationRow = row;
  const char16_t* name = named ? rpEvalStringAttr(r, named) : nullptr;
  rpInkPictures().PointerChanged(item, name ? name : u"");
  r->evaluationRow = saved;
}

// Registers by being constructed: g_registrar is built during static initialisation, so having
// this unit in the program is enough to connect ink cells. The setters it calls must already work
// at that time.
struct Registrar {
  Registrar() {
    rpSetBlobColumnIO(RP_GOB_INKPIC, RPBlobColumnIO{read_blobs, write_blobs, reset_modified});
    rpSetInkPictureRelease(release_all);
    rpSetBlobCellOps(RP_GOB_INKPIC, RPBlobCellOps{nullptr, paint_cell, nullptr, change_bytes, take_bytes, pointer});
  }
} g_registrar;

}  // namespace

RPInkPictureLayer& rpInkPictureLayer() { return *g_layer; }
RPInkPictureLayer* rpSetInkPictureLayer(RPInkPictureLayer* layer) {
  // The built-in layer is reported as null, so handing the returned value back later restores what
  // was in place, the default included. A layer set here is not owned and has to outlive its use.
  RPInkPictureLayer* previous = g_layer == &g_vmLayer ? nullptr : g_layer;
  g_layer = layer ? layer : &g_vmLayer;
  return previous;
}

// Built at the first call, so it is ready no matter in which order the static objects of the
// program are constructed.
RPInkPictures& rpInkPictures() {
  static RPInkPictures pictures;
  return pictures;
}

std::int32_t& RPInkPictures::ProcessState() { return g_state; }

// Upper and lower case count the same in the argument, so "hourglass!" gives 9. ARROW! and ICON!
// share code 1; null and unknown names give 0.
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

// Finds the cell or creates it, along with the instance's entry. Items sit behind unique_ptr, so
// the returned pointer stays valid while more cells are added, until DestroyAll. The control sites
// rely on that.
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

// Looks without creating anything, neither the instance's entry nor the cell.
RPInkPictureItem* RPInkPictures::Find(RPInstance* instance, std::int32_t row, std::int16_t column) {
  auto cells = instances_.find(instance);
  if (cells == instances_.end()) return nullptr;
  auto found = cells->second.items.find({row, column});
  return found == cells->second.items.end() ? nullptr : found->second.get();
}

// Returns 0 only when a database read failed. Missing arguments and ink pictures being turned off
// give 1, so they do not count as a failed retrieval.
std::int32_t RPInkPictures::ReadFromDatabase(RPInstance* r, KvDbRequest* block, std::int32_t row,
                                             std::int32_t column) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !block) return 1;
  // Column 0 stands for all columns: with a columnCount of 5 it covers 1 to 4, while column 3
  // covers just 3.
  const std::int32_t first = column ? column : 1;
  const std::int32_t end = column ? column + 1 : t->columnCount;
  for (std::int32_t c = first; c < end; ++c) {
    RPInkPicDef* d = ink_object(r, c);
    if (!d) continue;
    RPInkPictureItem* item = Item(r, row, static_cast<std::int16_t>(c));
    if (g_state == kStateFailed) return 1;
    const RPBlobStatement text = rpBlobStatement(r, block, d->table, d->keyClause, t->primaryBuffer, row);
    void* ink = nullptr;
    if (rpBlobRead(r, block, t->columns[c], d->table, text, &ink) != KVDB_OK) return 0;
    // Noted before take_block frees the block and makes null and empty look alike. For the picture
    // the difference matters: SetData writes a file for an empty one and none for a missing one.
    const bool hasInk = ink != nullptr;
    const std::vector<std::uint8_t> inkBytes = take_block(r, ink);
    // The background picture comes from the column the object names for
    // the row, when it names one.
    std::u16string pictureColumn;
    if (d->backImage) {
      // The object's expression may give a different column for each row, so it is evaluated for
      // this row and the evaluation row is restored right after.
      const std::int32_t saved = r->evaluationRow;
      r->evaluationRow = row;
      const char16_t* named = rpEvalStringAttr(r, d->backImage);
      pictureColumn = named ? named : u"";
      r->evaluationRow = saved;
    }
    void* picture = nullptr;
    if (!pictureColumn.empty()) {
      // Only the name is filled in, and it points into pictureColumn, which must stay unchanged
      // until the read is done.
      RPColumnInfo pictureInfo{};
      pictureInfo.dbName = pictureColumn.data();
      if (rpBlobRead(r, block, pictureInfo, d->table, text, &picture) != KVDB_OK) return 0;
    }
    const bool hasPicture = picture != nullptr;
    const std::vector<std::uint8_t> pictureBytes = take_block(r, picture);
    SetData(item, hasInk ? &inkBytes : nullptr, hasPicture ? &pictureBytes : nullptr);
    // SetData may just have failed to make the control; further columns are then not read.
    if (g_state == kStateFailed) return 1;
  }
  return 1;
}

// Writes only the cells whose ink was changed. The modified marks stay set, whether or not the
// write succeeds; clearing them is left to ResetModified.
std::int32_t RPInkPictures::WriteBlobs(RPInstance* r, KvDbRequest* block, RPDataBuffer* buffer, std::int32_t row,
                                       std::int32_t column, std::u16string* statement) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  // Ink cells belong to the rows of the primary buffer.
  if (!t || !block || !buffer || buffer != t->primaryBuffer) return 1;
  const std::int32_t first = column ? column : 1;
  const std::int32_t end = column ? column + 1 : t->columnCount;
  for (std::int32_t c = first; c < end; ++c) {
    RPInkPicDef* d = ink_object(r, c);
    RPInkPictureItem* item = d ? Find(r, row, static_cast<std::int16_t>(c)) : nullptr;
    if (!item || !item->modified) continue;
    // Ink still waiting in its file is read from there, because item->ink has not been loaded from
    // it yet.
    std::vector<std::uint8_t> bytes =
        item->pendingFile && !item->inkFile.empty() ? read_file(r, item->inkFile) : item->ink;
    // The same layout that take_block reads: 3 bytes of ink make a buffer of 7 that begins with a
    // count of 3. Cleared ink is written as a count of 0.
    std::vector<std::uint8_t> data(4 + bytes.size());
    const auto count = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(data.data(), &count, 4);
    if (count) std::memcpy(data.data() + 4, bytes.data(), count);
    const RPBlobStatement text = rpBlobStatement(r, block, d->table, d->keyClause, buffer, row);
    if (!rpBlobWrite(r, block, t->columns[c], d->table, text, data.data(), statement)) return 0;
  }
  return 1;
}

std::int32_t RPInkPictures::TakeData(RPInkPictureItem* item, const std::vector<std::uint8_t>& ink) {
  if (!item || !item->instance) return 0;
  RPInstance* r = item->instance;
  if (item->pendingFile && !item->inkFile.empty()) rpDeleteFile(r, item->inkFile.c_str());
  item->inkFile.clear();
  item->pendingFile = false;
  item->ink = ink;
  // Two marks are needed. This one makes WriteBlobs and change_bytes pick up the cell, while
  // SetModified below marks the row in the primary buffer. The row number is checked first, as the
  // cell may name a row that is no longer valid.
  item->modified = true;
  RPDataTable* t = r->dataTable;
  if (t && t->primaryBuffer && t->IsValidRowIndex(0, item->row)) t->primaryBuffer->SetModified(item->row);
  return 1;
}

// Clears the marks only; ink and files stay as they are.
void RPInkPictures::ResetModified(RPInstance* instance) {
  auto cells = instances_.find(instance);
  if (cells == instances_.end()) return;
  for (auto& [key, item] : cells->second.items) {
    (void)key;
    item->modified = false;
  }
}

// Meant for a newly made control. Values equal to the default are not sent, so a setting that was
// changed earlier would not be brought back to its default by this method.
void RPInkPictures::ApplyAttributes(void* control, const RPInkPicDef* d, bool editModeOnly) {
  if (!control || !d) return;
  RPInkPictureLayer& layer = rpInkPictureLayer();
  if (editModeOnly) {
    if (d->editMode != 0) layer.Update(control, RP_INK_EDIT_MODE, d->editMode);
    return;
  }
  // Each setting only where it differs from the control's default.
  auto unless = [&](std::int32_t property, std::int32_t value, std::int32_t byDefault) {
    // An eraserWidth of 212 sends nothing, while 300 sends property 29 with the value 300.
    if (value != byDefault) layer.Update(control, property, value);
  };
  auto offOnly = [&](std::int32_t property, std::int32_t value) {
    // For settings that are on by default, so 0 is the one value worth sending.
    if (!value) layer.Update(control, property, 0);
  };
  unless(23, d->backColor, 0);
  unless(24, d->collectionMode, 0);
  offOnly(25, d->dynamicRendering);
  offOnly(27, d->enabled);
  unless(28, d->eraserMode, 0);
  unless(29, d->eraserWidth, 212);
  offOnly(30, d->highContrastInk);
  offOnly(31, d->inkEnabled);
  unless(32, d->marginX, 0);
  unless(33, d->marginY, 0);
  unless(35, d->pictureSizeMode, 0);
  offOnly(36, d->antiAliased);
  unless(38, d->ignorePressure, 0);
  unless(39, d->inkColor, 0);
  unless(40, d->inkHeight, 0);
  unless(41, d->inkWidth, 0);
  unless(42, d->penTip, 0);
  unless(44, d->transparency, 0);
}

// Returns 0 when the cell already has a control, a negative code on failure and otherwise the
// layer's insertion result. SetData depends on the sign alone.
std::int32_t RPInkPictures::CreateControl(RPInkPictureItem* item) {
  if (!item || item->control) return 0;
  RPInkPictureLayer& layer = rpInkPictureLayer();
  void* control = layer.ControlCreate(RPInkCreateRecord{});
  if (!control) return -4008;
  item->control = control;
  const std::int32_t inserted = layer.InsertInkPicture(control);
  // The control is now in item->control but not yet in cells.controls, so DestroyAll would not
  // find it. The caller has to destroy it, as SetData does.
  if (inserted < 0) return -4001;
  Cells& cells = instances_[item->instance];
  cells.controls.push_back(std::make_unique<RPInkControl>(RPInkControl{item->column, control, RP_INK_SIZE_KEPT}));
  // The layer is given a bare pointer to the site, so the cells keep the site alive until
  // DestroyAll has destroyed the control.
  cells.sites.push_back(std::make_unique<KVROIControlSite_RPI>(item));
  layer.SetClientSite(control, cells.sites.back().get());
  layer.SetOptions(control, 0, 1, 2, 0);
  return inserted;
}

// Fills the cell with data read from the database. Unlike TakeData it sets no modified mark, so
// ink that was merely read is not written back.
std::int32_t RPInkPictures::SetData(RPInkPictureItem* item, const std::vector<std::uint8_t>* ink,
                                    const std::vector<std::uint8_t>* picture) {
  if (!item || !item->instance) return 1;
  RPInstance* r = item->instance;
  // The cell's earlier files are replaced.
  if (!item->inkFile.empty()) rpDeleteFile(r, item->inkFile.c_str());
  if (!item->pictureFile.empty()) rpDeleteFile(r, item->pictureFile.c_str());
  item->inkFile.clear();
  item->pendingFile = false;
  item->ink.clear();
  if (g_state != kStateFailed) {
    // One control serves all rows of a column: row 0 makes it, and the other rows borrow whatever
    // control row 0 has at that moment. Row 0 therefore has to be loaded first.
    if (item->row == 0) {
      const bool had = item->control != nullptr;
      const std::int32_t made = CreateControl(item);
      if (made < 0) {
        // The first failure turns ink pictures off for the process.
        g_state = kStateFailed;
        // After a failed insertion the control is still here and must go; after a failed creation
        // there is none.
        if (item->control) {
          rpInkPictureLayer().Destroy(item->control);
          item->control = nullptr;
        }
      } else if (!had) {
        ApplyAttributes(item->control, ink_object(r, item->column), false);
      }
    } else if (RPInkPictureItem* first = Item(r, 0, item->column)) {
      item->control = first->control;
    }
  }
  if (ink) {
    // Ink of exactly RP_INK_IN_MEMORY bytes still stays in memory. Larger ink goes to a file, and
    // pendingFile then says that item->ink is not loaded yet; Paint, Activate and Save load it at
    // first use.
    if (ink->size() <= RP_INK_IN_MEMORY) {
      item->ink = *ink;
    } else {
      item->inkFile = write_temporary(r, *ink);
      item->pendingFile = !item->inkFile.empty();
    }
  }
  // The layer takes the picture by file name, so a picture of any size goes to a file.
  item->pictureFile = picture ? write_temporary(r, *picture) : std::u16string();
  return 1;
}

std::int32_t RPInkPictures::Activate(RPInkPictureItem* item, const kvp::gdi::Rect& objectRect, std::int32_t show,
                                     std::int16_t editMode) {
  if (!item || !item->control || g_state == kStateFailed) return 0;
  RPInstance* r = item->instance;
  // From here on the ink is in memory. inkFile keeps its name, so that CloseItem can still delete
  // the file.
  if (item->pendingFile) {
    item->ink = read_file(r, item->inkFile);
    item->pendingFile = false;
  }
  // A cell without a usable rectangle, such as {0, 0, 0, 0} before its first painting, takes the
  // one passed by the caller.
  const bool empty = item->rect.right <= item->rect.left || item->rect.bottom <= item->rect.top;
  const kvp::gdi::Rect rect = empty ? objectRect : item->rect;
  RPInkPictureLayer& layer = rpInkPictureLayer();
  const std::int32_t result = layer.Activate(item->control, item->row, item->column, show, r ? r->window : nullptr,
                                             rect, item->pictureFile, item->ink);
  // The edit mode follows the activation and depends on its result: 0x20001 with mode 1 sends it,
  // 0x1 does not, and mode 0 is not sent.
  if ((result & 0x20000) && editMode != 0) layer.Update(item->control, RP_INK_EDIT_MODE, editMode);
  return result;
}

void RPInkPictures::PointerChanged(RPInkPictureItem* item, const char16_t* pointer) {
  if (item && item->control) rpInkPictureLayer().Update(item->control, RP_INK_MOUSE_POINTER, PointerCode(pointer));
}

// The order matters. Cells are closed while their control still exists, then the controls are
// destroyed, and last the erase frees the items and sites that the controls were tied to.
void RPInkPictures::DestroyAll(RPInstance* instance) {
  auto found = instances_.find(instance);
  if (found == instances_.end()) return;
  Cells& cells = found->second;
  for (auto& [key, item] : cells.items) {
    (void)key;
    if (item->bitmap) kvp::gdi::delete_object(item->bitmap);
    CloseItem(instance, item.get());
  }
  // Goes over the list of controls and not over the cells: rows share a control, and it must be
  // destroyed only once.
  for (const auto& control : cells.controls) rpInkPictureLayer().Destroy(control->control);
  instances_.erase(found);
}

// Ends the cell's use of the control and deletes its files. The control itself and the cached
// bitmap are left to DestroyAll, since other rows may share the control.
void RPInkPictures::CloseItem(RPInstance* instance, RPInkPictureItem* item) {
  if (!item) return;
  if (item->control) {
    RPInkPictureLayer& layer = rpInkPictureLayer();
    layer.SaveData(item->control);
    layer.Activate(item->control, 0, 0, RP_INK_DEACTIVATE, instance ? instance->window : nullptr, {}, u"", {});
  }
  // The cell's temporary files go with it.
  if (!item->pictureFile.empty()) rpDeleteFile(instance, item->pictureFile.c_str());
  item->pictureFile.clear();
  if (!item->inkFile.empty()) rpDeleteFile(instance, item->inkFile.c_str());
  item->inkFile.clear();
  item->pendingFile = false;
}

// The request sent to each control is RP_INK_DEACTIVATE. Controls, cells and their files stay in
// place.
void RPInkPictures::ActivateAll(RPInstance* instance) {
  auto found = instances_.find(instance);
  if (found == instances_.end()) return;
  for (const auto& control : found->second.controls) ActivateOne(instance, control->control);
}

void RPInkPictures::ActivateOne(RPInstance* instance, void* control) {
  if (!control || g_state == kStateFailed) return;
  rpInkPictureLayer().Activate(control, 0, 0, RP_INK_DEACTIVATE, instance ? instance->window : nullptr, {}, u"", {});
}

std::int32_t RPInkPictures::ControlCount(RPInstance* instance) {
  auto found = instances_.find(instance);
  return found == instances_.end() ? 0 : static_cast<std::int32_t>(found->second.controls.size());
}

// The index counts from 0, and one out of range gives null. The record stays valid until
// DestroyAll; Paint reads its size mark at the next painting.
RPInkControl* RPInkPictures::Control(RPInstance* instance, std::int32_t index) {
  auto found = instances_.find(instance);
  if (found == instances_.end() || index < 0 || index >= static_cast<std::int32_t>(found->second.controls.size()))
    return nullptr;
  return found->second.controls[static_cast<std::size_t>(index)].get();
}

std::int32_t RPInkPictures::Paint(RPInstance* r, RPPaintContext* c, std::int32_t row, RPGob* object) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPObjectDef* d = object ? object->definition : nullptr;
  // The result is 1 only when the control has drawn the cell. 0 covers wrong arguments, cells
  // without a control, cells outside the clip region and a failed Show.
  if (!t || !c || !d || d->kind != RP_GOB_INKPIC || !t->IsValidRowIndex(0, row)) return 0;
  RPInkPictureItem* item = Find(r, row, static_cast<RPInkPicDef*>(d)->id);
  if (!item || !item->control) return 0;
  // A control whose object changed size, colour or picture mode draws
  // each of its cells afresh: the cell's cached size set to -1 has the
  // control measure it again, 0 only drops the cached picture.
  auto cells = instances_.find(r);
  // The lookup cannot come up empty, because Find has just returned a cell of this instance.
  for (const auto& control : cells->second.controls) {
    if (control->control != item->control || control->size == RP_INK_SIZE_KEPT) continue;
    for (auto& [key, cell] : cells->second.items) {
      (void)key;
      if (cell->control == control->control) cell->state[0] = control->size < 0 ? -1 : 0;
    }
    // Reset once all cells of the control are marked, so that the next cell painted does not drop
    // the cached pictures again.
    control->size = RP_INK_SIZE_KEPT;
  }
  kvp::gdi::Rect rect{};
  rpGetItemRect(r, &rect, row, d, c->rightPane);
  // Kept for use outside painting: Activate, Save and the site's Rectangle read it.
  item->rect = rect;
  item->row = row;
  const bool everything = (r->paintFlags & RP_PAINT_REFERENCE) || !c->paintClip;
  // A cell outside the clip region is skipped. While painting is set, a nested call for the same
  // cell gets through without this test.
  if (!everything && !item->painting && !kvp::gdi::rect_in_region(c->paintClip, &rect)) return 0;
  item->painting = true;
  // Ink kept in a file is drawn from memory from now on.
  if (item->pendingFile) {
    item->ink = read_file(r, item->inkFile);
    item->pendingFile = false;
  }
  // The record borrows the file name and the ink but holds a copy of the state. That way a failed
  // Show leaves the state and bitmap kept in the item as they were.
  RPInkShowRecord record{row,        item->column, c->dc,
                         rect,       r->window,    &item->pictureFile,
                         &item->ink, {item->state[0], item->state[1], item->state[2]}, item->bitmap};
  const bool shown = rpInkPictureLayer().Show(item->control, record) == 0;
  if (shown) std::copy(record.state, record.state + 3, item->state);
  // The control keeps the cell's cached picture, replacing (and freeing)
  // it when the cell's size changed.
  if (shown) item->bitmap = record.bitmap;
  item->painting = false;
  return shown ? 1 : 0;
}

// ---------------------------------------------------------------- the report's ink operations

std::int32_t RPInkPictures::Reset(RPInstance* r, const RPInkPicDef* d, std::int32_t row) {
  auto cells = instances_.find(r);
  if (!d || cells == instances_.end()) return -1;
  bool cleared = false;
  for (auto& [key, item] : cells->second.items) {
    // Rows count from 1 here and the cell keys from 0: row 3 matches key 2. A row of 0 or less
    // matches all rows of the column.
    if (key.second != d->id || (row > 0 && key.first != row - 1)) continue;
    // A cell that is already blank is left alone, so it does not become modified.
    if (item->ink.empty() && !item->pendingFile) continue;
    // Empty ink goes through TakeData so that the blank counts as a change and gets saved.
    // TakeData adds and removes no cells, which keeps this loop valid.
    TakeData(item.get(), {});
    cleared = true;
  }
  if (cleared && r->window) kvp::usr::invalidate_rect(static_cast<kvp::HWND>(r->window), nullptr, true);
  return cleared ? 1 : -1;
}

std::int32_t RPInkPictures::SaveBlob(RPInstance* r, const RPInkPicDef* d, std::int32_t row, void** block) {
  // Cleared first, so that each failure below leaves the caller with null.
  if (block) *block = nullptr;
  RPInkPictureItem* item = d && block ? Find(r, row, d->id) : nullptr;
  if (!item) return -1;
  const std::vector<std::uint8_t> ink =
      item->pendingFile && !item->inkFile.empty() ? read_file(r, item->inkFile) : item->ink;
  // A blank cell is reported as -1 and not as a block with a count of 0.
  if (ink.empty()) return -1;
  // The block comes from the report's storage and passes to the caller, who has to free it there.
  // It holds a 4-byte count and then the ink: 10 bytes of ink make 14.
  void* out = kvstg_alc(r->storage, static_cast<std::uint32_t>(ink.size()) + 4, r->pool);
  if (!out) return -1;
  const auto count = static_cast<std::uint32_t>(ink.size());
  std::memcpy(out, &count, 4);
  std::memcpy(static_cast<std::uint8_t*>(out) + 4, ink.data(), ink.size());
  *block = out;
  return 1;
}

std::int32_t RPInkPictures::Save(RPInstance* r, const RPInkPicDef* d, std::int32_t row, const char16_t* file,
                                 std::int32_t format, bool picture) {
  RPInkPictureItem* item = d && file ? Find(r, row, d->id) : nullptr;
  if (!item || !item->control || g_state == kStateFailed) return -1;
  if (item->pendingFile) {
    item->ink = read_file(r, item->inkFile);
    item->pendingFile = false;
  }
  // A blank cell has no ink to save, but a picture of it can still be made.
  if (item->ink.empty() && !picture) return -1;
  // The control is shared by the rows and may still hold another cell's data. Loading this cell
  // first ties the saved bytes to the right row.
  RPInkPictureLayer& layer = rpInkPictureLayer();
  // The cell's picture and ink into the drawing control first.
  layer.Activate(item->control, item->row, item->column, static_cast<std::int32_t>(kInkLoadOnly), r->window,
                 item->rect, item->pictureFile, item->ink);
  std::vector<std::uint8_t> bytes;
  const std::int32_t saved = picture ? layer.SavePicture(item->control, format, &bytes)
                                     : layer.SaveInk(item->control, format, &bytes);
  if (saved < 0) return -1;
  return rpWriteWholeFile(r, file, bytes.data(), static_cast<std::uint32_t>(bytes.size())) ? 1 : -1;
}

namespace {

// Translates the report's calls into calls on the shared RPInkPictures object. A missing instance
// or a column of another kind becomes null here and comes out as -1 there.
class RPInkService final : public IRPInkService {
 public:
  explicit RPInkService(RPRowpane* report) : report_(report) {}
  std::int32_t Reset(RPGob* column, std::int32_t row) override {
    return rpInkPictures().Reset(instance(), object(column), row);
  }
  std::int32_t Save(RPGob* column, std::int32_t row, const char16_t* file, std::int32_t format) override {
    return rpInkPictures().Save(instance(), object(column), row, file, format, false);
  }
  std::int32_t SaveBlob(RPGob* column, std::int32_t row, void** block) override {
    return rpInkPictures().SaveBlob(instance(), object(column), row, block);
  }
  std::int32_t SavePicture(RPGob* column, std::int32_t row, const char16_t* file, std::int32_t format) override {
    return rpInkPictures().Save(instance(), object(column), row, file, format, true);
  }

 private:
  // Read at each call and not stored, so the service follows the report if its instance changes.
  RPInstance* instance() const { return report_ ? report_->instance : nullptr; }
  static const RPInkPicDef* object(RPGob* column) {
    RPObjectDef* d = column ? column->definition : nullptr;
    return d && d->kind == RP_GOB_INKPIC ? static_cast<const RPInkPicDef*>(d) : nullptr;
  }
  RPRowpane* report_;
};

}  // namespace

// Each call makes a new service that passes to the caller; it keeps only a pointer to the report,
// which has to outlive it.
RPRuntimeService* rpCreateInkService(RPRowpane* report) { return report ? new RPInkService(report) : nullptr; }

// SetData makes controls for row 0 only, so there the item is the cell of row 0. The instance is
// kept as well, to find the cells of other rows by number.
KVROIControlSite_RPI::KVROIControlSite_RPI(RPInkPictureItem* item)
    : item(item), instance(item ? item->instance : nullptr) {}

// The ink goes to the site's own cell. OnInkPictureData is the way for ink that names its row and
// column.
std::int32_t KVROIControlSite_RPI::DataChanged(const std::vector<std::uint8_t>& ink, std::int32_t* out) {
  if (item) rpInkPictures().TakeData(item, ink);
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

kvp::HRESULT KVROIControlSite_RPI::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  if (iid == kvp::IID_IUnknown || iid == kvvm::ole::IID_IROIClientSite) {
    *out = static_cast<IROIClientSite*>(this);
    // As COM requires, the caller gets a reference of its own along with the pointer.
    AddRef();
    return kvp::S_OK;
  }
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

kvp::HRESULT KVROIControlSite_RPI::OnInkPictureData(const I32* record, I32* err) {
  const auto* data = reinterpret_cast<const KVROI_InkPictureData*>(record);
  std::vector<std::uint8_t> ink;
  // The blob passes to this method. It is copied and freed before the cell is looked up, so it is
  // also freed when the cell is unknown. A missing blob means empty ink, which clears the cell.
  if (data && data->blob) {
    const auto* bytes = static_cast<const std::uint8_t*>(shBinary_bytes(data->blob));
    ink.assign(bytes, bytes + data->blob->count);
    KvHeap_free(data->blob);
  }
  // The control is shared by the rows: the record says whose ink it is.
  RPInkPictureItem* cell =
      data && instance ? rpInkPictures().Find(instance, static_cast<std::int32_t>(data->row),
                                              static_cast<std::int16_t>(data->column))
                       : nullptr;
  // Find creates nothing, so ink for an unknown cell is dropped while the call still reports
  // success.
  if (cell) rpInkPictures().TakeData(cell, ink);
  if (err) *err = 0;
  return kvp::S_OK;
}

// Failure is told through err alone: 1 when there is no cell or no place for the answer, with the
// HRESULT staying S_OK.
kvp::HRESULT KVROIControlSite_RPI::Rectangle(Rect* out, I32* err) {
  if (out && item) *out = item->rect;
  if (err) *err = out && item ? 0 : 1;
  return kvp::S_OK;
}

// Works like Rectangle: without a window, *out becomes null and err 1, while the HRESULT is still
// S_OK.
kvp::HRESULT KVROIControlSite_RPI::ReportWindow(kvp::HWND* out, I32* err) {
  kvp::HWND w = instance ? static_cast<kvp::HWND>(instance->window) : nullptr;
  if (out) *out = w;
  if (err) *err = w ? 0 : 1;
  return kvp::S_OK;
}
