// The catalog side of the database interface layer: table lists and their
// cache, table descriptions with their columns, indexes and keys, the
// extended attributes of a described select list, and edit styles.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/containers/shhash.h"
#include "base/dbi/dbi_internal.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/user.h"

namespace kvshared::dbi {
namespace {

void free_text(KvDbRequest* block, char16_t* text) {
  if (text) kvstg_fee(block->storage, text);
}

void free_column(KvDbRequest* block, DbColumnDesc* d) {
  for (char16_t* t : {d->name, d->typeName, d->defaultValue, d->comment, d->label, d->heading, d->format,
                      d->validation, d->initial, d->editStyle})
    free_text(block, t);
  kvstg_fee(block->storage, d);
}

void free_key(KvDbRequest* block, DbKeyDesc* k) {
  if (!k) return;
  if (k->columns) kvstg_fee(block->storage, k->columns);
  kvstg_fee(block->storage, k);
}

void free_table(KvDbRequest* block, DbTableDesc* t) {
  if (t->columns) {
    for (void* e = shlist_get_first(t->columns); e; e = shlist_get_next(t->columns))
      free_column(block, static_cast<DbColumnDesc*>(e));
    shlist_delete(t->columns);
  }
  if (t->indexes) {
    for (void* e = shlist_get_first(t->indexes); e; e = shlist_get_next(t->indexes)) {
      auto* ix = static_cast<DbIndexDesc*>(e);
      for (char16_t* name : ix->columnNames) free_text(block, name);
      kvstg_fee(block->storage, ix);
    }
    shlist_delete(t->indexes);
  }
  free_key(block, t->primaryKey);
  if (t->foreignKeys) {
    for (void* e = shlist_get_first(t->foreignKeys); e; e = shlist_get_next(t->foreignKeys))
      free_key(block, static_cast<DbKeyDesc*>(e));
    shlist_delete(t->foreignKeys);
  }
  free_text(block, t->owner);
  free_text(block, t->comment);
  kvstg_fee(block->storage, t);
}

// A copy of a cached table list: names, owners and flags.
shlist* copy_table_list(KvDbRequest* block, shlist* cache) {
  shlist* out = shlist_new(block->storage, block->pool);
  if (!out) return nullptr;
  for (void* e = shlist_get_first(cache); e; e = shlist_get_next(cache)) {
    const auto* from = static_cast<const DbTableDesc*>(e);
    auto* t = static_cast<DbTableDesc*>(kvstg_alc(block->storage, sizeof(DbTableDesc), block->pool));
    if (!t) break;
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    std::memcpy(t->name, from->name, sizeof t->name);
    t->owner = dup(block, from->owner ? std::u16string_view(from->owner) : std::u16string_view());
    t->view = from->view;
    t->system = from->system;
    t->synonym = from->synonym;
    shlist_insert(out, t);
  }
  return out;
}

std::u16string text_of(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// The extended attributes of a column description moved into a described
// column; the description keeps none of its texts.
void take_attributes(KvDbRequest* block, KvDbColumnDesc* to, DbColumnDesc* from) {
  auto move = [&](char16_t** target, char16_t** source) {
    if (!*source) return;
    free_text(block, *target);
    *target = *source;
    *source = nullptr;
  };
  move(&to->label, &from->label);
  move(&to->heading, &from->heading);
  move(&to->format, &from->format);
  move(&to->validation, &from->validation);
  move(&to->initial, &from->initial);
  move(&to->editStyle, &from->editStyle);
  to->labelPosition = from->labelPosition;
  to->headingAlignment = from->headingPosition;
  to->alignment = from->justification;
  to->caseKind = from->caseKind;
  to->displayHeight = from->height;
  to->displayWidth = from->width;
  to->bitmap = from->picture;
  to->extraRead = 1;
}

// The owner of a FROM table: as written, else the first table of the name
// that the interface finds (request 70).
std::u16string owner_of(KvDbRequest* block, const KvDbFromItem* item) {
  if (item->owner[0]) return item->owner;
  char16_t* savedTable = block->tableName;
  char16_t* savedOwner = block->owner;
  block->tableName = const_cast<char16_t*>(item->table);
  block->owner = nullptr;
  send(block, KVDB_REQ_FIND_TABLE_ATTRIBUTES);
  block->tableName = savedTable;
  block->owner = savedOwner;
  auto* list = reinterpret_cast<shlist*>(block->answer);
  block->answer = 0;
  std::u16string owner;
  if (list) {
    auto* first = static_cast<DbTableDesc*>(shlist_get_first(list));
    if (first) owner = text_of(first->owner);
    DBI_FreeTableList(block, list);
  }
  block->status = KVDB_OK;
  block->sqlCode = KVDB_SQL_OK;
  block->message[0] = 0;
  return owner;
}

}  // namespace
}  // namespace kvshared::dbi

using namespace kvshared::dbi;

struct KvDbTableSchema {
  KvDbRequest* block;
  shlist* tables;  // the descriptions made, freed with the object
};

extern "C" {

std::int32_t DBI_DatabaseLoad(KvDbRequest* block, shlist** tables) {
  if (tables) *tables = nullptr;
  if (!block || !tables) return KVDB_ERROR;
  if (!block->tableCache) {
    char16_t* savedTable = block->tableName;
    block->tableName = nullptr;
    send(block, KVDB_REQ_DATABASE_LOAD);
    block->tableName = savedTable;
    block->tableCache = reinterpret_cast<shlist*>(block->answer);
    block->answer = 0;
    if (block->status != KVDB_OK || !block->tableCache) return block->status;
  } else {
    block->status = KVDB_OK;
    block->sqlCode = KVDB_SQL_OK;
    block->message[0] = 0;
  }
  *tables = copy_table_list(block, block->tableCache);
  if (!*tables) fail(block, kMsgNotLoggedIn);
  return block->status;
}

void DBI_FreeTableList(KvDbRequest* block, shlist* tables) {
  if (!block || !tables) return;
  for (void* e = shlist_get_first(tables); e; e = shlist_get_next(tables))
    free_table(block, static_cast<DbTableDesc*>(e));
  shlist_delete(tables);
}

std::int32_t DBI_TableExplode(KvDbRequest* block, DbTableDesc* table) {
  if (!block || !table) return KVDB_ERROR;
  char16_t* savedTable = block->tableName;
  char16_t* savedOwner = block->owner;
  const std::intptr_t savedInput = block->input1;
  block->tableName = table->name;
  block->owner = table->owner;
  block->input1 = reinterpret_cast<std::intptr_t>(table);
  auto take = [&](std::int32_t code) {
    send(block, code);
    std::intptr_t answer = block->answer;
    block->answer = 0;
    return block->status == KVDB_OK ? answer : 0;
  };
  do {
    if (!table->columns) {
      table->columns = reinterpret_cast<shlist*>(take(KVDB_REQ_TABLE_COLUMNS));
      if (block->status != KVDB_OK) break;
    }
    if (!table->indexes) {
      table->indexes = reinterpret_cast<shlist*>(take(KVDB_REQ_TABLE_INDEXES));
      if (block->status != KVDB_OK) break;
    }
    if (!table->primaryKey) {
      table->primaryKey = reinterpret_cast<DbKeyDesc*>(take(KVDB_REQ_PRIMARY_KEY));
      if (block->status != KVDB_OK) break;
    }
    if (!table->foreignKeys) table->foreignKeys = reinterpret_cast<shlist*>(take(KVDB_REQ_FOREIGN_KEYS));
  } while (false);
  block->tableName = savedTable;
  block->owner = savedOwner;
  block->input1 = savedInput;
  return block->status;
}

std::int32_t DBI_DescribeExtra(KvDbRequest* block, const char16_t* statement, shlist** columns) {
  if (columns) *columns = nullptr;
  if (!block) return KVDB_ERROR;
  if (columns) *columns = block->columns;
  if (!block->columns) {
    block->status = KVDB_ERROR;
    block->sqlCode = KVDB_SQL_ERROR;
    copy_to(block->message, KVDB_MESSAGE_SIZE, u"Where is my column list?!");
    return KVDB_ERROR;
  }
  block->status = KVDB_OK;
  if (block->catalogUnavailable) return KVDB_OK;
  if (!block->catalogLoaded) {
    for (std::int32_t code : {KVDB_REQ_CATALOG_RULES, KVDB_REQ_CATALOG_FORMATS, KVDB_REQ_CATALOG_EDIT_STYLES}) {
      send(block, code);
      if (block->status != KVDB_OK) return block->status;
    }
    block->catalogLoaded = 1;
  }
  shlist* items = nullptr;
  if (!statement || DBI_ParseFrom(block, statement, &items, nullptr) != KVDB_OK || !items) return block->status;
  // The owners of the statement's tables, in FROM order.
  std::vector<std::pair<std::u16string, std::u16string>> owners;
  for (void* e = shlist_get_first(items); e; e = shlist_get_next(items)) {
    auto* item = static_cast<KvDbFromItem*>(e);
    std::u16string owner = owner_of(block, item);
    copy_to(item->owner, KVDB_FROM_NAME_SIZE, owner);
    owners.emplace_back(item->table, owner);
  }
  auto owner_for = [&](const char16_t* table, std::u16string* owner) {
    for (auto& [t, o] : owners)
      if (kvshared::dbi::equals_nocase(t, table)) return *owner = o, true;
    return false;
  };
  // A description per described column; their names stay the block's.
  std::vector<std::pair<KvDbColumnDesc*, DbColumnDesc*>> pairs;
  for (void* e = shlist_get_first(block->columns); e; e = shlist_get_next(block->columns)) {
    auto* col = static_cast<KvDbColumnDesc*>(e);
    if (!col->name) continue;
    auto* d = static_cast<DbColumnDesc*>(kvstg_alc(block->storage, sizeof(DbColumnDesc), block->pool));
    if (!d) break;
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->name = col->name;
    pairs.emplace_back(col, d);
  }
  block->opCode = KVDB_REQ_DESCRIBE_EXTRA_ASK;
  const bool wholeList = DBI_AttrInfo(block) != 0;
  if (wholeList) {
    shhash* hash = shhash_new(KVDB_COLUMN_HASH_BUCKETS, nullptr, 0, 0, block->storage, block->pool);
    for (auto& [col, d] : pairs) {
      std::u16string owner;
      // A column whose table the driver does not name matches any table.
      if (col->table[0] && !owner_for(col->table, &owner)) continue;
      auto* entry = static_cast<DbColumnHashEntry*>(kvstg_alc(block->storage, sizeof(DbColumnHashEntry), block->pool));
      if (!entry) break;
      std::memset(static_cast<void*>(entry), 0, sizeof *entry);
      copy_to(entry->key, std::size(entry->key), col->name);
      copy_to(entry->table, std::size(entry->table), col->table);
      copy_to(entry->owner, std::size(entry->owner), owner);
      entry->column = d;
      if (shhash_insert(hash, entry) != 1) kvstg_fee(block->storage, entry);
    }
    block->columnHash = hash;
    block->input1 = reinterpret_cast<std::intptr_t>(items);
    send(block, KVDB_REQ_COLUMN_DICTIONARY);
    block->input1 = 0;
    if (block->columnHash) {  // not taken: the entries are still the layer's
      std::vector<void*> entries;
      for (void* e = shhash_get_first(hash); e; e = shhash_get_next(hash)) entries.push_back(e);
      shhash_delete(hash);
      for (void* e : entries) kvstg_fee(block->storage, e);
      block->columnHash = nullptr;
    }
    if (block->status == KVDB_OK)
      for (auto& [col, d] : pairs) take_attributes(block, col, d);
  } else {
    for (auto& [col, d] : pairs) {
      std::u16string owner;
      if (!col->table[0] || !owner_for(col->table, &owner)) continue;
      char16_t* savedTable = block->tableName;
      char16_t* savedOwner = block->owner;
      block->tableName = col->table;
      block->owner = owner.data();
      block->input1 = reinterpret_cast<std::intptr_t>(d);
      send(block, KVDB_REQ_COLUMN_ATTRIBUTES);
      block->tableName = savedTable;
      block->owner = savedOwner;
      block->input1 = 0;
      auto* list = reinterpret_cast<shlist*>(block->answer);
      block->answer = 0;
      if (!list) continue;
      for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
        auto* copy = static_cast<DbColumnDesc*>(e);
        take_attributes(block, col, copy);
        free_column(block, copy);
      }
      shlist_delete(list);
    }
  }
  for (auto& [col, d] : pairs) {
    d->name = nullptr;
    free_column(block, d);
  }
  DBI_FreePrepList(block, items);
  return block->status;
}

std::int32_t DBI_EditStyleInfo(KvDbRequest* block, KvDbEditStyle** style, const char16_t* name) {
  if (style) *style = nullptr;
  if (!block || !style || !name) return KVDB_ERROR;
  if (!block->editLines) {
    send(block, KVDB_REQ_CATALOG_EDIT_STYLES);
    if (block->status != KVDB_OK) return block->status;
  }
  std::vector<const KvDbEditLine*> lines;
  for (void* e = block->editLines ? shlist_get_first(block->editLines) : nullptr; e; e = shlist_get_next(block->editLines)) {
    auto* line = static_cast<const KvDbEditLine*>(e);
    if (std::u16string_view(line->name) == name) lines.push_back(line);
  }
  block->status = KVDB_OK;
  if (lines.empty()) return KVDB_OK;
  std::stable_sort(lines.begin(), lines.end(),
                   [](const KvDbEditLine* a, const KvDbEditLine* b) { return a->sequence < b->sequence; });
  auto* s = static_cast<KvDbEditStyle*>(kvstg_alc(block->storage, sizeof(KvDbEditStyle), block->pool));
  if (!s) return KVDB_ERROR;
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  const KvDbEditLine* head = lines.front();
  s->style = static_cast<std::uint32_t>(head->flags);
  s->limit = static_cast<std::int16_t>(head->counter);
  s->focusRectangle = 1;
  const std::u16string text = text_of(head->text);
  const std::uint32_t kind = s->style & 0xFF;
  if (kind & 0x04) {
    s->codeTable = dup(block, text);
  } else if (kind & 0x10) {
    s->report = dup(block, text);
    if (lines.size() > 1) s->displayColumn = dup(block, text_of(lines[1]->text));
    if (lines.size() > 2) s->dataColumn = dup(block, text_of(lines[2]->text));
  } else if (!text.empty()) {
    s->format = dup(block, text);
  }
  if (!(kind & (0x04 | 0x10)) && lines.size() > 1) {
    std::u16string table;
    for (std::size_t i = 1; i < lines.size(); ++i) table += text_of(lines[i]->text) + u"/";
    s->codeTable = dup(block, table);
  }
  *style = s;
  return KVDB_OK;
}

std::int32_t DBI_DialogBoxCenter(void* window) {
  auto* w = static_cast<kvp::HWND>(window);
  kvp::gdi::Rect rect{};
  if (!w || !kvp::usr::get_window_rect(w, &rect)) return KVDB_ERROR;
  const std::int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
  const std::int32_t x = (kvp::gdi::get_system_metrics(kvp::SM_CXSCREEN) - width) / 2;
  const std::int32_t y = (kvp::gdi::get_system_metrics(kvp::SM_CYSCREEN) - height) / 2;
  kvp::usr::set_window_pos(w, nullptr, x, y, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOZORDER | kvp::SWP_NOREDRAW);
  return KVDB_OK;
}

std::int32_t DBI_KVC_DialogBoxParam(void* instance, std::uint32_t templateId, void* parent,
                                    std::intptr_t (*procedure)(void*, std::uint32_t, std::uintptr_t, std::intptr_t),
                                    std::intptr_t parameter, std::intptr_t* result) {
  // No three-dimensional control library exists here: the platform's dialogs serve.
  std::intptr_t answer = kvp::usr::dialog_box_param(static_cast<kvp::HINSTANCE>(instance), templateId,
                                                    static_cast<kvp::HWND>(parent),
                                                    reinterpret_cast<kvp::DLGPROC>(procedure), parameter);
  if (result) *result = answer;
  return KVDB_OK;
}

std::int32_t CreateDBITableSchema(KvDbRequest* block, KvDbTableSchema** schema) {
  if (schema) *schema = nullptr;
  if (!block || !schema) return KVDB_ERROR;
  auto* s = static_cast<KvDbTableSchema*>(kvstg_alc(block->storage, sizeof(KvDbTableSchema), block->pool));
  if (!s) return KVDB_ERROR;
  s->block = block;
  s->tables = shlist_new(block->storage, block->pool);
  if (!s->tables) {
    kvstg_fee(block->storage, s);
    return KVDB_ERROR;
  }
  *schema = s;
  return KVDB_OK;
}

std::int32_t DBI_TableSchemaDescribe(KvDbTableSchema* schema, const char16_t* table, const char16_t* owner,
                                     DbTableDesc** description) {
  if (description) *description = nullptr;
  if (!schema || !table || !description) return KVDB_ERROR;
  KvDbRequest* block = schema->block;
  shlist* found = nullptr;
  if (DBI_TableLoad(block, table, owner, &found) != KVDB_OK || !found) {
    DBI_FreeTableList(block, found);
    return block->status;
  }
  // The first table of the name is described; the others are dropped.
  auto* t = static_cast<DbTableDesc*>(shlist_get_first(found));
  shlist_remove(found);
  DBI_FreeTableList(block, found);
  shlist_insert(schema->tables, t);
  if (DBI_TableExplode(block, t) == KVDB_OK && !block->catalogUnavailable && !t->attributesRead) {
    const std::intptr_t savedInput = block->input1;
    block->input1 = reinterpret_cast<std::intptr_t>(t);
    send(block, KVDB_REQ_TABLE_ATTRIBUTES);
    block->input1 = savedInput;
    if (block->status == KVDB_OK) t->attributesRead = 1;
  }
  *description = t;
  return block->status;
}

void DBI_TableSchemaRelease(KvDbTableSchema* schema) {
  if (!schema) return;
  KvDbRequest* block = schema->block;
  DBI_FreeTableList(block, schema->tables);
  kvstg_fee(block->storage, schema);
}

}  // extern "C"
