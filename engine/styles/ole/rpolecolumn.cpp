#include "engine/styles/ole/rpolecolumn.h"

#include <cstring>

#include "base/blob/kvblob.h"
#include "base/dbi/dbi.h"
#include "engine/data/retrieve/rpblobio.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/rpdatatable.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rphelpers.h"
#include "engine/expr/util/rpinstservices.h"
#include "engine/expr/util/rputil.h"
#include "engine/styles/ole/rpolelayer.h"
#include "platform/ole/oleobject.h"

namespace {

void*& control_of(RPTableBlobItem* item) { return item->head.owner[1]; }

// The table-blob object of a blob column, or none.
RPTableBlobDef* blob_object(const RPDataTable* t, std::int32_t c) {
  if (!t || c < 1 || c >= t->columnCount) return nullptr;
  const RPColumnInfo& info = t->columns[c];
  if (info.type != RP_TYPE_BLOB && info.type != RP_TYPE_BLOB2) return nullptr;
  return info.object && info.object->kind == RP_GOB_TABLEBLOB ? static_cast<RPTableBlobDef*>(info.object) : nullptr;
}

// Every table-blob column, or the one given.
template <typename F>
void for_each_column(const RPDataTable* t, std::int32_t column, F f) {
  for (std::int32_t c = column ? column : 1; t && c < (column ? column + 1 : t->columnCount); ++c)
    if (RPTableBlobDef* d = blob_object(t, c)) {
      if (!f(c, d)) return;
    }
}

void** slot_of(RPDataBuffer* b, std::int32_t row, std::int32_t column) {
  if (!b || row < 0 || row >= b->rowCount || !b->rows[row]) return nullptr;
  return &rpRowItems(b->rows[row])[column];
}

// An attribute's text for the row, as a copy (none when it gives none).
std::u16string text_for_row(RPInstance* r, RPAttrValue* value, std::int32_t row) {
  if (!value) return {};
  const std::int32_t saved = r->evaluationRow;
  r->evaluationRow = row;
  const char16_t* text = rpEvalStringAttr(r, value);
  std::u16string out = text ? text : u"";
  r->evaluationRow = saved;
  return out;
}

std::u16string client_name(RPInstance* r, const RPTableBlobDef* d, std::int32_t row) {
  std::u16string name = text_for_row(r, d->clientName, row);
  if (name.empty()) name = d->clientName && d->clientName->text ? d->clientName->text : u"No Name";
  return name;
}

void copy_name(char16_t* to, const std::u16string& from) {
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

struct Registrar {
  Registrar() {
    rpSetBlobColumnIO(RP_GOB_TABLEBLOB,
                      RPBlobColumnIO{RPOleColumnHelper::ReadBlobs, RPOleColumnHelper::WriteBlobs, reset_items});
    rpSetOleBlobCloser(close_item);
  }
} g_registrar;

}  // namespace

namespace RPOleColumnHelper {

void* CreateControl(RPInstance* r, RPTableBlobItem* item, const char16_t* clientName, const char16_t* oleClass) {
  if (!r || !item) return nullptr;
  KVROI_ControlCreateInfo block{};
  copy_name(block.displayName, clientName ? clientName : u"");
  copy_name(block.containerAppName, u"Rowpane");
  if (oleClass && oleClass[0]) copy_name(block.serverAppName, oleClass);
  block.session = r->session;
  RPOleLayer& layer = rpOleLayer();
  void* control = nullptr;
  const std::uint32_t status = layer.Create(&block, &control);
  control_of(item) = control;
  if (!control || (status >> 16) == (static_cast<std::uint32_t>(-4186) & 0xFFFFu)) return control;
  layer.SetIsDropTarget(control, 0);
  layer.SetDisplayType(control, 1);
  layer.SetContentsAllowed(control, 2);
  layer.SetLinkUpdateOptions(control, 0);
  return control;
}

bool LoadObject(RPInstance* r, const RPTableBlobDef* d, RPTableBlobItem* item, const void* data) {
  if (!r || !d || d->kind != RP_GOB_TABLEBLOB || !item || !data) return false;
  const std::int32_t row = item->head.rowIndex;
  const std::u16string name = client_name(r, d, row);
  const std::u16string oleClass = text_for_row(r, d->oleClass, row);
  void* control = CreateControl(r, item, name.c_str(), oleClass.c_str());
  if (!control) return false;
  RPOleLayer& layer = rpOleLayer();
  if (layer.SetBinary(control, data) != 0) return false;
  kvp::IUnknown* unknown = nullptr;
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
  std::memcpy(&count, data, 4);
  return item->head.dataFile &&
         rpWriteWholeFile(r, item->head.dataFile, static_cast<const std::uint8_t*>(data) + 4, count) == 1;
}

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
  if (!t || !block) return 1;
  RPDataBuffer* b = t->primaryBuffer;
  std::int32_t answer = 1;
  for_each_column(t, column, [&](std::int32_t c, RPTableBlobDef* d) {
    void** slot = slot_of(b, row, c);
    if (!slot) return true;
    void* blob = nullptr;
    const std::u16string text = rpBlobStatement(r, block, d->table, d->keyClause, b, row);
    if (rpBlobRead(r, block, t->columns[c], d->table, text, &blob) != KVDB_OK) {
      answer = 0;
      return false;
    }
    if (!blob) return true;
    auto* item = static_cast<RPTableBlobItem*>(*slot);
    if (!item) {
      item = static_cast<RPTableBlobItem*>(kvstg_alc(r->storage, sizeof(RPTableBlobItem), r->pool));
      if (item) {
        *item = RPTableBlobItem{};
        item->head.owner[0] = r;
        item->head.rowIndex = row;
        item->head.dataFile = rpGetTempFileName(r);
        item->column = static_cast<std::int16_t>(c);
        *slot = item;
      }
    }
    if (item && !LoadObject(r, d, item, blob)) {
      CloseItem(r, item);
      kvstg_fee(r->storage, item);
      *slot = nullptr;
    } else if (item) {
      item->flags |= RP_BLOBITEM_LOADED;
    }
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
    void** slot = slot_of(b, row, c);
    auto* item = slot ? static_cast<RPTableBlobItem*>(*slot) : nullptr;
    if (!item || !(item->flags & RP_BLOBITEM_MODIFIED)) return true;
    // The object's data, or an empty blob when its file cannot be read.
    void* data = item->head.dataFile ? rpReadWholeFile(r, item->head.dataFile) : nullptr;
    const std::u16string text = rpBlobStatement(r, block, d->table, d->keyClause, b, row);
    const std::int32_t written = rpBlobWrite(r, block, t->columns[c], d->table, text, data, statement);
    if (data) kvstg_fee(r->storage, data);
    if (written) return true;
    answer = 0;
    return false;
  });
  return answer;
}

}  // namespace RPOleColumnHelper
