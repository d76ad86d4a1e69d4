/*
 * Keeps the embedded objects of a table's blob columns in step with their rows, their temporary
 * files and the screen. An object's data moves from the item's file into its control site when it
 * is first shown or activated, and back to the file when it is saved. The item's flags tie the
 * functions together: saving sets RP_OLEITEM_TAKEN, without which showing does nothing, and the
 * shown and active flags steer repainting and clearing. Rows are 0-based here.
 */
#include "engine/data/update/rpoleitem.h"

#include <cstring>

#include "base/dbi/dbi.h"
#include "engine/data/update/rprows.h"
#include "engine/data/update/rpshare.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rputil.h"
#include "platform/user/user.h"

namespace {

// Null when the service, its instance or the table is missing, so callers need one test for all
// three.
RPDataTable* table_of(RPOleColumnService* s) { return s && s->instance ? s->instance->dataTable : nullptr; }

kvp::gdi::Rect rect_of(const RPOleItem* item) {
  return kvp::gdi::Rect{item->rect[0], item->rect[1], item->rect[2], item->rect[3]};
}

// The blob columns of the table: data columns of type 7 or 8 whose column
// object, when they have one, is a table blob.
template <typename F>
void for_each_blob_column(const RPDataTable* t, F f) {
  // Columns count from 1, so columnCount is one past the last. A null table simply visits nothing.
  for (std::uint16_t c = 1; t && c < t->columnCount; ++c) {
    const RPColumnInfo& info = t->columns[c];
    if (info.compute || (info.type != RP_TYPE_BLOB && info.type != RP_TYPE_BLOB2)) continue;
    if (info.object && info.object->kind != RP_GOB_TABLEBLOB) continue;
    f(static_cast<std::int16_t>(c));
  }
}

// Loads the item's file into its site when the site holds no data yet.
bool load_from_file(RPOleColumnService* s, RPOleItem* item) {
  // True only if this call put the data in; data already there, no file, an unreadable file and a
  // refusal by the site all give false. rpOleActivateBlobItem passes that difference on to its
  // caller.
  RPControlSites& sites = rpControlSites();
  std::int32_t has = 0;
  sites.HasBinary(item->site, &has);
  if (has || !item->tempFile) return false;
  void* block = rpReadWholeFile(s->instance, item->tempFile);
  if (!block) return false;
  const bool loaded = sites.SetBinary(item->site, block) == 0;
  // Freed whether or not the site took the data, so the site can't rely on the block after
  // SetBinary returns.
  kvstg_fee(s->instance->storage, block);
  return loaded;
}

}  // namespace

// Writes the site's data to the item's file and, with markChanged, marks the row modified and
// tells the screen and sharing tables. If data exists but can't be written, it stops before
// marking, so the row isn't reported as changed. A site without data skips the write but is still
// marked.
void rpOleSaveToFile(RPOleColumnService* s, RPOleItem* item, bool markChanged) {
  RPDataTable* t = table_of(s);
  if (!t || !item || !item->site) return;
  RPInstance* r = s->instance;
  RPControlSites& sites = rpControlSites();
  KVROIBinary data{};
  sites.GetBinary(item->site, &data);
  item->flags |= RP_OLEITEM_TAKEN;
  if (data.data) {
    const bool written = item->tempFile && rpWriteWholeFile(r, item->tempFile, data.data, data.count) == 1;
    // Released before the early return, so a failed write doesn't leak the data.
    sites.FreeBinary(item->site, &data);
    if (!written) return;
  }
  if (!markChanged) return;
  RPDataBuffer* buffer = t->BufferById(item->buffer);
  if (!buffer || !t->IsValidRowIndex(item->buffer, item->row)) return;
  buffer->SetModified(item->row);
  item->flags |= RP_OLEITEM_CHANGED;
  // Only items of the primary buffer are repainted and passed on to sharing tables.
  if (item->buffer != 0) return;
  const kvp::gdi::Rect rect = rect_of(item);
  rpScreen().Invalidate(r, &rect);
  // The first argument is the owner of the shared data: another instance when this table borrows
  // it, this one when it lends it.
  if (t->shareOwner) {
    rpPropagateItemChange(t->shareOwner, r, item->row, item->column);
  } else if (t->sharers) {
    rpPropagateItemChange(r, r, item->row, item->column);
  }
}

// Ends the site, then deletes the file and frees its name, which must come from the instance's
// storage. Both pointers are cleared, so a second call does nothing; the item itself stays with
// its owner.
void rpOleCloseControl(RPOleColumnService* s, RPOleItem* item) {
  if (!s || !item) return;
  if (item->site) rpControlSites().Destroy(item->site);
  item->site = nullptr;
  if (item->tempFile) {
    rpDeleteFile(s->instance, item->tempFile);
    kvstg_fee(s->instance->storage, item->tempFile);
  }
  item->tempFile = nullptr;
}

void rpOleDestroyAllItems(RPOleColumnService* s) {
  RPDataTable* t = table_of(s);
  if (!t) return;
  const std::int32_t rows = t->BufferRowCount(0);
  for_each_blob_column(t, [&](std::int16_t column) {
    for (std::int32_t row = 0; row < rows; ++row) {
      RPOleItem* item = s->Item(0, row, column);
      if (!item || !item->site) continue;
      rpControlSites().Destroy(item->site);
      item->site = nullptr;
    }
  });
  // Comes last, as the loop above still looks items up by the row count taken before the reset.
  tblRetrieveReset(s->instance, 0);
}

void rpOleSetDisplayName(RPOleColumnService* s, std::int32_t row, const RPTableBlobDef* d) {
  RPDataTable* t = table_of(s);
  if (!t || !d || !t->IsValidRowIndex(0, row)) return;
  RPOleItem* item = s->Item(0, row, d->id);
  if (!item || !item->site) return;
  RPInstance* r = s->instance;
  // The name expression is evaluated for the given row; the former row must come back afterwards,
  // or later evaluations would run on the wrong one.
  const std::int32_t saved = r->evaluationRow;
  r->evaluationRow = row;
  char16_t* name = d->clientName ? rpEngineServices().EvalText(r, d->clientName) : nullptr;
  r->evaluationRow = saved;
  // Without an evaluated name the expression's own text serves, and "No Name" if there is none.
  const char16_t* fallback = d->clientName && d->clientName->text ? d->clientName->text : u"No Name";
  rpControlSites().SetDisplayName(item->site, name ? name : fallback);
  if (name) kvstg_fee(r->storage, name);
}

void rpOleShowItem(RPOleColumnService* s, const RPOleBandRow* band, std::int32_t row, const RPTableBlobDef* d) {
  RPDataTable* t = table_of(s);
  if (!t || !band || !d || !t->IsValidRowIndex(0, row)) return;
  RPOleItem* item = s->Item(0, row, d->id);
  if (!item || !item->site || !(item->flags & RP_OLEITEM_TAKEN)) return;
  RPInstance* r = s->instance;
  RPEngineServices& e = rpEngineServices();
  const std::int32_t x = e.EvalLong(r, d->x);
  const std::int32_t y = e.EvalLong(r, d->y) + band->top;
  item->rect[0] = x;
  item->rect[1] = y;
  item->rect[2] = x + e.EvalLong(r, d->width);
  item->rect[3] = y + e.EvalLong(r, d->height);
  // Strict comparisons: rectangles that merely touch don't meet. An item at x 40 with width 60
  // ends at 100 and misses a region starting at 100.
  const bool meets = item->rect[0] < band->region[2] && item->rect[2] > band->region[0] &&
                     item->rect[1] < band->region[3] && item->rect[3] > band->region[1];
  constexpr std::uint32_t kAlwaysShow = 1u << 18;
  // An item outside the region is left alone until it first comes into view; from then on the
  // shown flag lets it through. The file is read after this test, so unseen items cost no loading.
  if (!(r->optionFlags & kAlwaysShow) && !meets && !(item->flags & RP_OLEITEM_SHOWN)) return;
  item->flags |= RP_OLEITEM_SHOWN;
  RPControlSites& sites = rpControlSites();
  load_from_file(s, item);
  KVROIDraw draw{{item->rect[0], item->rect[1], item->rect[2], item->rect[3]}, band->deviceContext, r->window};
  const bool drawMode = (d->drawMode & 1) != 0;
  if (drawMode) sites.DrawMode(item->site, 1);
  sites.Show(item->site, &draw);
  if (drawMode) sites.DrawMode(item->site, 0);
  if (!(item->flags & RP_OLEITEM_ACTIVE)) sites.Clear(item->site);
}

// An item stores its own buffer and row, which saving uses to find the row to mark. Once rows have
// moved, both must be set again from where the item now sits.
void rpOleRenumberItems(RPOleColumnService* s, bool includeFilter) {
  RPDataTable* t = table_of(s);
  if (!t || !t->blobCount) return;
  for_each_blob_column(t, [&](std::int16_t column) {
    for (std::int16_t buffer = 0; buffer <= (includeFilter ? 2 : 1); ++buffer) {
      const std::int32_t rows = t->BufferRowCount(buffer);
      for (std::int32_t row = 0; row < rows; ++row) {
        if (RPOleItem* item = s->Item(buffer, row, column)) {
          item->row = row;
          item->buffer = buffer;
        }
      }
    }
  });
}

std::int32_t rpOleSiteNotify(RPOleColumnService* s, RPOleSiteRequest* request, RPOleItem* item) {
  if (!s || !request || !item) return 0;
  RPInstance* r = s->instance;
  switch (request->code) {
    case 0: case 2: case 3: case 4: case 6: case 7: case 8: case 9:
      // An item already shown needs no repaint request here; rpOleActivateBlobItem relies on this
      // test when it lowers the flag.
      if (!(item->flags & RP_OLEITEM_SHOWN)) rpScreen().Invalidate(r, nullptr);
      break;
    case 10:
      // Posted, so it is handled after this call has returned; the item must still exist by then.
      kvp::usr::post_message(r->window, RP_MSG_OLE_SITE, 0, reinterpret_cast<kvp::LPARAM>(item));
      break;
    case 49: case 50: request->window = r->window; break;
    case 52: case 53: std::memcpy(request->rect, item->rect, sizeof request->rect); break;
    case 87: request->answer = 1; break;
    default: break;
  }
  return 0;
}

// Returns 1 only if activation worked and this call loaded the data from the file; 0 can therefore
// also mean a good activation of data already present.
std::int32_t rpOleActivateBlobItem(RPOleColumnService* s, RPOleItem* item, std::int32_t verb) {
  if (!s || !item || !item->site) return 0;
  RPInstance* r = s->instance;
  const std::uint8_t shown = item->flags & RP_OLEITEM_SHOWN;
  // The shown flag is down during the load, so that a notification arriving meanwhile asks for a
  // repaint instead of being passed over. It is raised again only if it was set before.
  item->flags &= static_cast<std::uint8_t>(~RP_OLEITEM_SHOWN);
  const bool loaded = load_from_file(s, item);
  item->flags |= shown;
  KVROIActivation activation{r->window, {item->rect[0], item->rect[1], item->rect[2], item->rect[3]}, verb};
  // Set before activating, so that a paint during activation doesn't clear the site in
  // rpOleShowItem; taken back if activation fails.
  item->flags |= RP_OLEITEM_ACTIVE;
  if (!rpControlSites().Activate(item->site, &activation)) {
    item->flags &= static_cast<std::uint8_t>(~RP_OLEITEM_ACTIVE);
    return 0;
  }
  rpScreen().Invalidate(r, nullptr);
  rpEngineServices().UpdateWindow(r);
  return loaded ? 1 : 0;
}
