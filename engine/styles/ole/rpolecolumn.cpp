/*
 * Keeps the OLE objects in the table-blob cells of a report: it reads them from the database,
 * gives them controls, draws and activates them, and writes changed ones back. Each cell's slot
 * holds an item that owns a control and a temporary file with the object's bytes. Reading runs
 * from ReadBlobs through LoadObject to CreateControl. When a control saves, its site sends the
 * report window a message, and SaveToFile then refreshes the file and marks the item and its row.
 * WriteBlobs sends only marked items, and the marks are cleared after the update.
 */
#include "engine/styles/ole/rpolecolumn.h"

#include <cstring>
#include <vector>

#include "base/blob/kvblob.h"
#include "base/dbi/dbi.h"
#include "engine/control/rppaint.h"
#include "engine/data/retrieve/rpblobio.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/update/rpoleitem.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/styles/ole/rpolegob.h"
#include "engine/styles/ole/rpolelayer.h"
#include "platform/ole/oleobject.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace {

// The second owner place holds the cell's control, while the first holds the report. A reference
// is returned so that callers can also set or clear it.
void*& control_of(RPTableBlobItem* item) { return item->head.owner[1]; }

// The table-blob object of a blob column, or none.
RPTableBlobDef* blob_object(const RPDataTable* t, std::int32_t c) {
  // Columns count from one, and columnCount includes the unused place 0: a count of 4 allows
  // columns 1 to 3. The kind is checked before the cast, so a blob column shown by another kind of
  // object gives null.
  if (!t || c < 1 || c >= t->columnCount) return nullptr;
  const RPColumnInfo& info = t->columns[c];
  if (info.type != RP_TYPE_BLOB && info.type != RP_TYPE_BLOB2) return nullptr;
  return info.object && info.object->kind == RP_GOB_TABLEBLOB ? static_cast<RPTableBlobDef*>(info.object) : nullptr;
}

// Every table-blob column, or the one given.
template <typename F>
void for_each_column(const RPDataTable* t, std::int32_t column, F f) {
  // Column 0 stands for all: with a columnCount of 4 it visits 1, 2 and 3, while column 2 visits
  // just 2. A column out of range is turned away by blob_object. The callback returns false to end
  // the walk early.
  for (std::int32_t c = column ? column : 1; t && c < (column ? column + 1 : t->columnCount); ++c)
    if (RPTableBlobDef* d = blob_object(t, c)) {
      if (!f(c, d)) return;
    }
}

void** slot_of(RPDataBuffer* b, std::int32_t row, std::int32_t column) {
  // A null result means there is no such row, whereas a slot holding null means a cell without an
  // item. The column is not checked here, so the caller must pass a valid one.
  if (!b || row < 0 || row >= b->rowCount || !b->rows[row]) return nullptr;
  return &rpRowItems(b->rows[row])[column];
}

// An attribute's text for the row, as a copy (none when it gives none).
std::u16string text_for_row(RPInstance* r, RPAttrValue* value, std::int32_t row) {
  if (!value) return {};
  // The attribute is evaluated against the report's evaluationRow, which is therefore switched and
  // put back. The text is copied before that, so the result does not depend on the evaluator's
  // buffer.
  const std::int32_t saved = r->evaluationRow;
  r->evaluationRow = row;
  const char16_t* text = rpEvalStringAttr(r, value);
  std::u16string out = text ? text : u"";
  r->evaluationRow = saved;
  return out;
}

std::u16string client_name(RPInstance* r, const RPTableBlobDef* d, std::int32_t row) {
  std::u16string name = text_for_row(r, d->clientName, row);
  // When evaluation gives nothing, the attribute's own text is used, and a fixed name only when
  // the attribute is missing or has no text.
  if (name.empty()) name = d->clientName && d->clientName->text ? d->clientName->text : u"No Name";
  return name;
}

void copy_name(char16_t* to, const std::u16string& from) {
  // The target must have room for 128 characters. A name of 200 keeps its first 127, and the
  // terminator goes to place 127.
  const std::size_t n = from.size() < 127 ? from.size() : 127;
  std::memcpy(to, from.data(), n * sizeof(char16_t));
  to[n] = 0;
}

// The item's object takes the row's change; the item is written back with
// the row.
void close_item(RPInstance* r, void* item) {
  RPOleColumnHelper::CloseItem(r, static_cast<RPTableBlobItem*>(item));
}

// After an update no cell counts as changed.
void reset_items(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  // Both the primary and the filter buffer are gone through, since changed cells may sit in
  // either. Only the modified bit goes; the loaded bit stays.
  for (RPDataBuffer* b : {t ? t->primaryBuffer : nullptr, t ? static_cast<RPDataBuffer*>(t->filterBuffer) : nullptr}) {
    for (std::int32_t i = 0; b && i < b->rowCount; ++i) {
      for_each_column(t, 0, [&](std::int32_t c, RPTableBlobDef*) {
        if (void** slot = slot_of(b, i, c); slot && *slot)
          static_cast<RPTableBlobItem*>(*slot)->flags &= static_cast<std::uint8_t>(~RP_BLOBITEM_MODIFIED);
        return true;
      });
    }
  }
}

std::int32_t activate_cell(RPInstance* r, std::int32_t row, std::int32_t column, std::int32_t verb) {
  return RPOleColumnHelper::Activate(r, blob_object(r ? r->dataTable : nullptr, column), row, column, verb);
}

// Only an item of one of the report's own cells is taken (the message may
// come from anywhere).
void saved(RPInstance* r, void* item) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPDataBuffer* b = t ? t->primaryBuffer : nullptr;
  // Until a cell is found to hold the same pointer it is only compared, not read through, as it
  // may no longer point to an item.
  bool own = false;
  for (std::int32_t i = 0; item && b && !own && i < b->rowCount; ++i)
    for_each_column(t, 0, [&](std::int32_t c, RPTableBlobDef*) {
      void** slot = slot_of(b, i, c);
      own = slot && *slot == item;
      return !own;
    });
  if (own) RPOleColumnHelper::SaveToFile(r, static_cast<RPTableBlobItem*>(item), true);
}


// The cell's item in a row of a buffer, made empty (with a new temporary
// file) when missing; none for a row or column without a cell.
RPTableBlobItem* item_for(RPInstance* r, RPDataBuffer* b, std::int32_t row, std::int32_t column) {
  void** slot = slot_of(b, row, column);
  if (!slot) return nullptr;
  // An item already there is returned as it is, with its control, file and flags. Callers that
  // want a fresh object must close it themselves.
  if (*slot) return static_cast<RPTableBlobItem*>(*slot);
  auto* item = static_cast<RPTableBlobItem*>(kvstg_alc(r->storage, sizeof(RPTableBlobItem), r->pool));
  if (!item) return nullptr;
  *item = RPTableBlobItem{};
  // The control's place stays empty until CreateControl fills it. The file name can be missing, so
  // code that uses it tests it first.
  item->head.owner[0] = r;
  item->head.rowIndex = row;
  item->head.dataFile = rpGetTempFileName(r);
  item->column = static_cast<std::int16_t>(column);
  *slot = item;
  return item;
}

RPTableBlobItem* item_for(RPInstance* r, std::int32_t row, std::int32_t column) {
  return item_for(r, r->dataTable->primaryBuffer, row, column);
}

// A change blob carries a cell's object as the whole content of its item's
// data file.
bool change_bytes(RPInstance* r, std::int32_t, std::int32_t, std::int32_t, void* item,
                  std::vector<std::uint8_t>* out) {
  auto* cell = static_cast<RPTableBlobItem*>(item);
  if (!r || !cell || !cell->head.dataFile || !out) return false;
  void* block = rpReadWholeFile(r, cell->head.dataFile);
  if (!block) return false;
  // The block read from the file starts with a four-byte length, followed by the bytes: three
  // bytes of content make a block of seven. Only the content goes into the change blob, and it is
  // copied out before the block is freed.
  std::uint32_t count = 0;
  std::memcpy(&count, block, 4);
  const auto* bytes = static_cast<const std::uint8_t*>(block) + 4;
  out->assign(bytes, bytes + count);
  kvstg_fee(r->storage, block);
  return true;
}

// The object of a change blob replaces the cell's: the old item closed, the
// data kept in a new temporary file (and loaded into a control where the
// container makes one), the cell changed so that an update writes it.
bool take_bytes(RPInstance* r, std::int32_t buffer, std::int32_t row, std::int32_t column,
                const std::uint8_t* bytes, std::size_t count) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPTableBlobDef* d = blob_object(t, column);
  // The limit lets the size fit the 32-bit length written in front of the block below.
  if (!d || count > 0x7FFFFFFFu) return false;
  RPTableBlobItem* item = item_for(r, t->BufferById(buffer), row, column);
  if (!item) return false;
  // Closing deletes the old file and clears its name, so a new name has to be made before the
  // object can be stored.
  RPOleColumnHelper::CloseItem(r, item);
  item->head.dataFile = rpGetTempFileName(r);
  if (!item->head.dataFile) return false;
  // LoadObject expects the length in front of the bytes, as a database read delivers it, so three
  // bytes become a block of seven.
  std::vector<std::uint8_t> block(4 + count);
  const auto n = static_cast<std::uint32_t>(count);
  std::memcpy(block.data(), &n, 4);
  if (count) std::memcpy(block.data() + 4, bytes, count);
  // When no control can take the object, a half-made one is destroyed and the bytes go straight to
  // the file. The cell can then still be written by an update, though paint_cell draws nothing for
  // it.
  if (!RPOleColumnHelper::LoadObject(r, d, item, block.data())) {
    if (control_of(item)) rpOleLayer().Destroy(control_of(item));
    control_of(item) = nullptr;
    if (!rpWriteWholeFile(r, item->head.dataFile, bytes, n)) return false;
  }
  // Without the modified bit WriteBlobs would pass the cell over.
  item->flags |= RP_BLOBITEM_LOADED | RP_BLOBITEM_MODIFIED;
  return true;
}

// A cell's object drawn by its control over the cell's rectangle, which
// its site answers from then on; the control's repaint requests are not
// passed on meanwhile.
std::int32_t paint_cell(RPInstance* r, RPPaintContext* c, std::int32_t row, RPGob* object) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPObjectDef* d = object ? object->definition : nullptr;
  if (!t || !c || !d || d->kind != RP_GOB_TABLEBLOB) return 0;
  void** slot = slot_of(t->primaryBuffer, row, static_cast<RPTableBlobDef*>(d)->id);
  auto* item = slot ? static_cast<RPTableBlobItem*>(*slot) : nullptr;
  if (!item || !control_of(item)) return 0;
  kvp::gdi::Rect rect{};
  rpGetItemRect(r, &rect, row, d, c->rightPane);
  // The rectangle is stored before the control draws, because the site's Rectangle answers from
  // it. SaveToFile later uses it to repaint the cell.
  item->rect[0] = rect.left;
  item->rect[1] = rect.top;
  item->rect[2] = rect.right;
  item->rect[3] = rect.bottom;
  const KVROI_DrawInfo draw{c->dc, rect};
  // A control may ask for a repaint while it draws. With this bit set the site ignores that;
  // otherwise each painting could invalidate the window and start the next one. The bit must be
  // cleared again straight after Show.
  item->flags |= RP_BLOBITEM_PAINTING;
  const bool shown = rpOleLayer().Show(control_of(item), &draw) == 0;
  item->flags &= static_cast<std::uint8_t>(~RP_BLOBITEM_PAINTING);
  return shown ? 1 : 0;
}

// The constructor of the static object registers the hooks during static initialisation, so no
// install function has to be called for them.
struct Registrar {
  Registrar() {
    rpSetBlobColumnIO(RP_GOB_TABLEBLOB,
                      RPBlobColumnIO{RPOleColumnHelper::ReadBlobs, RPOleColumnHelper::WriteBlobs, reset_items});
    rpSetBlobCellOps(RP_GOB_TABLEBLOB,
                     RPBlobCellOps{activate_cell, paint_cell, saved, change_bytes, take_bytes, nullptr});
    rpSetOleBlobCloser(close_item);
  }
} g_registrar;

// The cell goes back to having no item.
void drop_item(RPInstance* r, std::int32_t row, std::int32_t column) {
  void** slot = slot_of(r->dataTable->primaryBuffer, row, column);
  if (!slot || !*slot) return;
  auto* item = static_cast<RPTableBlobItem*>(*slot);
  // The item is closed while it still exists, then freed, and the slot is emptied so that nothing
  // reaches the freed memory. A later item_for then makes a new item.
  RPOleColumnHelper::CloseItem(r, item);
  kvstg_fee(r->storage, item);
  *slot = nullptr;
}

// The pending edit is accepted (false: it was refused) and the window's
// outstanding painting done.
bool ready_for_object(RPInstance* r) {
  RPDataTable* t = r->dataTable;
  // The edit comes first because a refused text must stop the object's action before anything in
  // the cell has changed.
  if (t->tableObject && !t->tableObject->AcceptText(nullptr, -1)) return false;
  if (r->window) kvp::usr::update_window(static_cast<kvp::HWND>(r->window));
  return true;
}

}  // namespace

namespace RPOleColumnHelper {

void* CreateControl(RPInstance* r, RPTableBlobItem* item, const char16_t* clientName, const char16_t* oleClass) {
  if (!r || !item) return nullptr;
  // The block starts out zeroed, so without a class the server name stays empty.
  KVROI_ControlCreateInfo block{};
  copy_name(block.displayName, clientName ? clientName : u"");
  copy_name(block.containerAppName, u"Rowpane");
  if (oleClass && oleClass[0]) copy_name(block.serverAppName, oleClass);
  block.session = r->session;
  RPOleLayer& layer = rpOleLayer();
  void* control = nullptr;
  const std::uint32_t status = layer.Create(&block, &control);
  // The control is put in the item before the status is looked at, so that whoever closes the item
  // after a failure also destroys it.
  control_of(item) = control;
  // The upper half of the status is compared with the low 16 bits of -4186, which are 61350. The
  // mask is needed because the shifted status lies between 0 and 65535 and could never equal the
  // negative number. On a match the control is returned without a site.
  if (!control || (status >> 16) == (static_cast<std::uint32_t>(-4186) & 0xFFFFu)) return control;
  // The layer keeps its own reference to the site.
  auto* site = new KVROIControlSite_RPB(item, r);
  // This reference keeps the site alive during SetClientSite. After the Release it belongs to the
  // layer, and the pointer must not be used here again.
  site->AddRef();
  layer.SetClientSite(control, site);
  site->Release();
  layer.SetIsDropTarget(control, 0);
  layer.SetDisplayType(control, 1);
  layer.SetContentsAllowed(control, 2);
  layer.SetLinkUpdateOptions(control, 0);
  return control;
}

bool LoadObject(RPInstance* r, const RPTableBlobDef* d, RPTableBlobItem* item, const void* data) {
  if (!r || !d || d->kind != RP_GOB_TABLEBLOB || !item || !data) return false;
  // The client name and class are evaluated for the row noted in the item, so that index must be
  // right before the call.
  const std::int32_t row = item->head.rowIndex;
  const std::u16string name = client_name(r, d, row);
  const std::u16string oleClass = text_for_row(r, d->oleClass, row);
  void* control = CreateControl(r, item, name.c_str(), oleClass.c_str());
  if (!control) return false;
  RPOleLayer& layer = rpOleLayer();
  // On failure the control stays in the item, and the callers clean up: ReadBlobs drops the item,
  // take_bytes destroys the control.
  if (layer.SetBinary(control, data) != 0) return false;
  kvp::IUnknown* unknown = nullptr;
  // The object is asked to bring itself up to date before it is shown. This is optional: an object
  // without IOleObject still loads, and the result of Update is not looked at. Both references
  // obtained here are released here.
  if (layer.GetIUnknown(control, &unknown) == 0 && unknown) {
    kvp::IOleObject* object = nullptr;
    if (kvp::SUCCEEDED(unknown->QueryInterface(kvp::IID_IOleObject, reinterpret_cast<void**>(&object))) && object) {
      object->Update();
      object->Release();
    }
    unknown->Release();
  }
  // The object's data are kept in the item's file.
  std::uint32_t count = 0;
  // The file receives the bytes without the length in front. A failed write makes the whole load
  // fail, even though the control already has the object.
  std::memcpy(&count, data, 4);
  return item->head.dataFile &&
         rpWriteWholeFile(r, item->head.dataFile, static_cast<const std::uint8_t*>(data) + 4, count) == 1;
}

// Ends the control and the file but leaves the item in its slot; drop_item is the one that also
// frees it. Both pointers are cleared, so a second call finds nothing left to do.
void CloseItem(RPInstance* r, RPTableBlobItem* item) {
  if (!item) return;
  if (control_of(item)) rpOleLayer().Destroy(control_of(item));
  control_of(item) = nullptr;
  if (item->head.dataFile && r) {
    rpDeleteFile(r, item->head.dataFile);
    kvstg_fee(r->storage, item->head.dataFile);
  }
  item->head.dataFile = nullptr;
}

std::int32_t ReadBlobs(RPInstance* r, KvDbRequest* block, std::int32_t row, std::int32_t column) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  // 1 means no error, which includes having nothing to read. Only a failed database read gives 0.
  if (!t || !block) return 1;
  RPDataBuffer* b = t->primaryBuffer;
  std::int32_t answer = 1;
  for_each_column(t, column, [&](std::int32_t c, RPTableBlobDef* d) {
    void** slot = slot_of(b, row, c);
    if (!slot) return true;
    void* blob = nullptr;
    const RPBlobStatement text = rpBlobStatement(r, block, d->table, d->keyClause, b, row);
    // The first failed read ends the walk, so later columns of the row are not tried.
    if (rpBlobRead(r, block, t->columns[c], d->table, text, &blob) != KVDB_OK) {
      answer = 0;
      return false;
    }
    // An empty blob makes no item, so the cell's slot is left as it is.
    if (!blob) return true;
    RPTableBlobItem* item = item_for(r, row, c);
    // An object that cannot be loaded leaves the cell without an item but does not fail the read;
    // the walk goes on to the next column.
    if (item && !LoadObject(r, d, item, blob)) {
      drop_item(r, row, c);
    } else if (item) {
      item->flags |= RP_BLOBITEM_LOADED;
    }
    // The blob can go on every path, as LoadObject has by now handed it to the control and copied
    // it to the file.
    kvstg_fee(r->storage, blob);
    return true;
  });
  return answer;
}

std::int32_t WriteBlobs(RPInstance* r, KvDbRequest* block, RPDataBuffer* b, std::int32_t row, std::int32_t column,
                        std::u16string* statement) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !block || !b) return 1;
  std::int32_t answer = 1;
  for_each_column(t, column, [&](std::int32_t c, RPTableBlobDef* d) {
    // The cells are taken from the buffer passed in, not always the primary one, so the row index
    // must belong to that buffer.
    void** slot = slot_of(b, row, c);
    auto* item = slot ? static_cast<RPTableBlobItem*>(*slot) : nullptr;
    // The mark is tested here but not cleared. That is left to reset_items, so a cell keeps
    // counting as changed if a later step of the update fails.
    if (!item || !(item->flags & RP_BLOBITEM_MODIFIED)) return true;
    // The object's data, or an empty blob when its file cannot be read.
    void* data = item->head.dataFile ? rpReadWholeFile(r, item->head.dataFile) : nullptr;
    const RPBlobStatement text = rpBlobStatement(r, block, d->table, d->keyClause, b, row);
    const std::int32_t written = rpBlobWrite(r, block, t->columns[c], d->table, text, data, statement);
    if (data) kvstg_fee(r->storage, data);
    if (written) return true;
    answer = 0;
    return false;
  });
  return answer;
}

std::int32_t InsertObject(RPInstance* r, const RPTableBlobDef* d, std::int32_t row, std::int32_t column) {
  if (!r || !r->dataTable || !d || !ready_for_object(r)) return 0;
  RPCursor wait;
  // Noted before item_for runs, because afterwards every cell has an item and a new one could not
  // be told from an old one.
  const bool had = slot_of(r->dataTable->primaryBuffer, row, column) &&
                   *slot_of(r->dataTable->primaryBuffer, row, column);
  RPTableBlobItem* item = item_for(r, row, column);
  if (!item) return 0;
  item->window = r->window;
  // A template file takes precedence over a class, which is evaluated only when the file name is
  // empty.
  const std::u16string file = text_for_row(r, d->templateFile, row);
  const std::u16string oleClass = file.empty() ? text_for_row(r, d->oleClass, row) : std::u16string();
  const std::u16string name = client_name(r, d, row);
  RPOleLayer& layer = rpOleLayer();
  // CreateControl overwrites the item's control without destroying the earlier one, so that is
  // done here first.
  if (control_of(item)) {
    layer.Destroy(control_of(item));
    control_of(item) = nullptr;
  }
  void* control = CreateControl(r, item, name.c_str(), nullptr);
  // Starting from an error value makes a control that could not be created count as a failure
  // below.
  std::uint32_t status = RP_OLE_NO_LAYER;
  if (control && !file.empty()) {
    KVROI_OpenInfo request{};
    copy_name(request.name, file);
    status = layer.Open(control, &request);
  } else if (control) {
    KVROI_InsertClassInfo request{};
    copy_name(request.className, oleClass);
    status = layer.InsertClass(control, &request);
  }
  // On success the new object lives in the control alone. Neither the file nor the modified mark
  // is touched here; SaveToFile sees to both.
  if (status == 0) return 1;
  // Nothing was made: the cell stays as it was (empty when it was).
  if (!had) {
    // An item made by this call is removed entirely. One that was there before loses only its
    // control and keeps its data file, which this method has not written to.
    drop_item(r, row, column);
  } else if (control_of(item)) {
    layer.Destroy(control_of(item));
    control_of(item) = nullptr;
  }
  return 0;
}

std::int32_t Activate(RPInstance* r, const RPTableBlobDef* d, std::int32_t row, std::int32_t column,
                      std::int32_t verb) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  // A nested report's cells are not activated, and a refused edit stops the call before any object
  // is made.
  if (!t || !d || rpIsNestedInstance(r) || !ready_for_object(r)) return 0;
  // The rows and their cells belong to the report whose data are shared.
  if (RPInstance* owner = t->shareOwner; owner && owner != r && rpLiveContains(owner))
    return Activate(owner, blob_object(owner->dataTable, column), row, column, verb);
  void** slot = slot_of(t->primaryBuffer, row, column);
  if (!slot) return 0;
  // An empty cell gets a new object first. The slot is an address into the row, so reading it
  // again on the next line finds the item just made.
  if (!*slot && !InsertObject(r, d, row, column)) return 0;
  auto* item = static_cast<RPTableBlobItem*>(*slot);
  if (!item || !control_of(item)) return 0;
  kvp::gdi::Rect rect{};
  rpGetItemRect(r, &rect, row, const_cast<RPTableBlobDef*>(d), 0);
  // The rectangle is refreshed because the control is activated over it and the site hands out the
  // same values.
  item->rect[0] = rect.left;
  item->rect[1] = rect.top;
  item->rect[2] = rect.right;
  item->rect[3] = rect.bottom;
  KVROI_ActivateInfo request{};
  request.kind = 6;  // the verb given
  request.verb = static_cast<std::int16_t>(verb);
  return rpOleActivateControl(r, control_of(item), item->rect, &request);
}

void SaveToFile(RPInstance* r, RPTableBlobItem* item, bool markModified) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !item || !control_of(item)) return;
  RPOleLayer& layer = rpOleLayer();
  KVROI_BinaryInfo data{};
  if (layer.GetBinary(control_of(item), &data) == 0 && data.data) {
    const bool written =
        item->head.dataFile && rpWriteWholeFile(r, item->head.dataFile, data.data, data.count) == 1;
    // The layer's data are given back before the result of the write is acted on, so a failed
    // write does not keep them.
    layer.FreeBinary(control_of(item), &data);
    // With the file not written, nothing is marked, and an update does not take the cell as newly
    // changed.
    if (!written) return;
  }
  if (!markModified) return;
  item->flags |= RP_BLOBITEM_MODIFIED;
  // The item's bit selects the cell in WriteBlobs, while the row's mark makes the row itself count
  // as modified. The index is checked first because the row may have gone since the item was made.
  if (t->primaryBuffer && t->IsValidRowIndex(0, item->head.rowIndex)) t->primaryBuffer->SetModified(item->head.rowIndex);
  if (r->window) {
    const kvp::gdi::Rect rect{item->rect[0], item->rect[1], item->rect[2], item->rect[3]};
    kvp::usr::invalidate_rect(static_cast<kvp::HWND>(r->window), &rect, true);
  }
}

}  // namespace RPOleColumnHelper

// ---------------------------------------------------------------- the client site

kvp::HRESULT KVROIControlSite_RPB::NotImpl(I32* err) {
  // The error value is set to 0 even here, so a caller that reads it does not find an undefined
  // number. Either out pointer of these helpers may be null.
  if (err) *err = 0;
  return kvp::E_NOTIMPL;
}

kvp::HRESULT KVROIControlSite_RPB::Answer(I32* out, I32 value, I32* err) {
  if (out) *out = value;
  if (err) *err = 0;
  return kvp::S_OK;
}

kvp::HRESULT KVROIControlSite_RPB::Repaint(I32* err) {
  // The whole window is invalidated, not just the cell. Requests made while paint_cell has the
  // painting bit set are dropped.
  if (instance_ && instance_->window && !(item_ && (item_->flags & RP_BLOBITEM_PAINTING)))
    kvp::usr::invalidate_rect(static_cast<kvp::HWND>(instance_->window), nullptr, true);
  if (err) *err = 0;
  return kvp::S_OK;
}

kvp::HRESULT KVROIControlSite_RPB::OnNotify(I32, I32* err) {
  // The view is repainted, yet the notification is still answered as not implemented; the result
  // of Repaint is discarded.
  Repaint(err);
  return kvp::E_NOTIMPL;
}

// The message is sent, not posted, so the window has handled it before the repaint is asked for.
// It carries the item's address, which the receiving side looks up among the report's own cells.
// Without a window nothing is sent.
kvp::HRESULT KVROIControlSite_RPB::OnSave(I32, I32* err) {
  // The report window saves the object into the cell's file.
  if (instance_ && instance_->window)
    kvp::usr::send_message(static_cast<kvp::HWND>(instance_->window), RP_MSG_OLE_SITE, 0,
                           reinterpret_cast<kvp::LPARAM>(item_));
  return Repaint(err);
}

kvp::HRESULT KVROIControlSite_RPB::OnClose(I32, I32* err) { return Answer(nullptr, 0, err); }

kvp::HRESULT KVROIControlSite_RPB::ReportWindow(kvp::HWND* out, I32* err) {
  kvp::HWND w = instance_ ? static_cast<kvp::HWND>(instance_->window) : nullptr;
  if (out) *out = w;
  // A missing window shows only in the error value; the call itself still returns S_OK, so callers
  // have to look at both.
  if (err) *err = w ? 0 : 1;
  return kvp::S_OK;
}

kvp::HRESULT KVROIControlSite_RPB::Rectangle(Rect* out, I32* err) {
  // Gives the rectangle last stored by paint_cell or Activate, so it can lag behind a cell that
  // has moved since. Without an item the output is left untouched and the error value is 1.
  if (out && item_) *out = Rect{item_->rect[0], item_->rect[1], item_->rect[2], item_->rect[3]};
  if (err) *err = out && item_ ? 0 : 1;
  return kvp::S_OK;
}
