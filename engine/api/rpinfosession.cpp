// The session of the syntax information interface: regions, objects and
// data columns of a compiled definition; the report-file name; the checks of
// expression texts.
#include <cstring>
#include <new>
#include <string>

#include "base/containers/shhash.h"
#include "base/containers/shlist.h"
#include "base/strings/kvstgstr.h"
#include "engine/api/rpinfosession.h"
#include "engine/binary/rpbin.h"
#include "engine/definition/info/rpinfowrite.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rptreerecords.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/storage/rpstorage.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/expr/rpexpr.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtdef.h"

namespace {

using rpinfo::RecordWriter;

constexpr std::uint32_t reg(std::string_view name) { return rpinfo::at(rpInfoRegionFields, name); }
constexpr std::uint32_t dcol(std::string_view name) { return rpinfo::at(rpInfoDataColumnFields, name); }

// The band's background values (brushmode first) in the order of the
// region record.
constexpr int kBandBackgroundOrder[RP_BAND_BACKGROUND_VALUES] = {1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10, 11};

const char16_t* text_of(const RPAttrValue* v) { return v ? v->text : nullptr; }

using rpinfo::session_block;

// A group's sort keys as a sort array; none without keys.
std::uint8_t* group_sort(RPInfoSession* s, const RPGroupSortList* sort) {
  if (!sort || !sort->entries) return nullptr;
  return rpinfo::sort_array(s, sort->count, [&](std::uint16_t i) {
    return std::pair<const RPAttrValue*, bool>{sort->entries[i].expression, (sort->entries[i].descending & 0xFF) != 0};
  });
}

// A zeroed block of the session's storage context and pool, not in its
// block list.
std::uint8_t* zeroed(RPInfoSession* s, std::uint32_t size) {
  auto* b = static_cast<std::uint8_t*>(kvstg_alc(s->storage, size, s->pool));
  if (b) std::memset(b, 0, size);
  return b;
}

// A region record, in the definition's pool, filled from its band (none:
// a region without objects).
std::uint8_t* new_region(RPInfoSession* s, const RPBandDef* band, std::uint16_t kind, std::uint16_t index) {
  std::uint8_t* rec = zeroed(s, RP_INFO_REGION_SIZE);
  if (!rec) return nullptr;
  RecordWriter w(rec);
  if (band) {
    w.Address(reg("firstobject"), band->firstObject);
    w.Value(reg("height"), static_cast<std::uint32_t>(band->height));
    w.Text(reg("pointer"), band->pointer);
    for (int i = 0; i < RP_BAND_BACKGROUND_VALUES; ++i)
      w.Text(reg("color") + i * RP_INFO_POINTER, band->backgroundValues[kBandBackgroundOrder[i]]);
    w.Value(reg("height.autosize"), static_cast<std::uint32_t>(static_cast<std::int32_t>(band->heightAutosize)));
  }
  w.U16(reg("kind"), kind);
  w.U16(reg("index"), index);
  return rec;
}

// The group's count and texts of its by-expressions.
void group_columns(RPInfoSession* s, const RPGroupDef* g, std::uint8_t* rec) {
  RecordWriter w(rec);
  w.U16(reg("groupcolumncount"), static_cast<std::uint16_t>(g->byCount));
  if (g->byCount <= 0) return;
  std::uint8_t* array = session_block(s, static_cast<std::uint32_t>(g->byCount) * RP_INFO_POINTER);
  if (!array) return;
  RecordWriter a(array);
  for (std::int16_t i = 0; i < g->byCount; ++i) a.Text(i * RP_INFO_POINTER, g->by[i]);
  w.Address(reg("groupcolumns"), array);
}

void append(RPInfoSession* s, std::uint8_t* rec) {
  if (rec) shlist_insert(s->regions, rec);
}

void make_regions(RPInfoSession* s) {
  const RPInstance* r = s->definition;
  if (r->background) append(s, new_region(s, r->background, RP_INFO_REGION_BACKGROUND, 0));
  for (const RPBandDef* h = r->header; h; h = h->next)
    append(s, new_region(s, h, RP_INFO_REGION_HEADER, static_cast<std::uint16_t>(h->headerIndex)));
  std::uint16_t groups = 0;
  for (const RPGroupDef* g = r->groups; g; g = g->next) {
    std::uint8_t* rec = new_region(s, g->headerBand, RP_INFO_REGION_GROUP_HEADER, ++groups);
    if (!rec) continue;
    group_columns(s, g, rec);
    RecordWriter w(rec);
    w.Address(reg("sort"), group_sort(s, g->sort));
    w.Value(reg("newpage"), g->newPage ? 1 : 0);
    w.Value(reg("resetpagecount"), g->resetPageCount ? 1 : 0);
    w.Value(reg("header.suppress"), g->headerSuppress ? 1 : 0);
    append(s, rec);
  }
  shlist_node* detail = nullptr;
  if (std::uint8_t* rec = new_region(s, r->detail, RP_INFO_REGION_DETAIL, 0); rec && shlist_insert(s->regions, rec))
    detail = shlist_get_handle(s->regions);
  // The trailers go directly behind the detail region, outermost first,
  // so that they read innermost first.
  if (detail) {
    std::uint16_t index = groups;
    for (const RPGroupDef* g = r->groups; g; g = g->next, --index) {
      std::uint8_t* rec = new_region(s, g->trailerBand, RP_INFO_REGION_GROUP_TRAILER, index);
      if (!rec) continue;
      group_columns(s, g, rec);
      shlist_set_current(s->regions, detail);
      shlist_addafter(s->regions, rec);
    }
  }
  append(s, new_region(s, r->summary, RP_INFO_REGION_SUMMARY, 0));
  append(s, new_region(s, r->footer, RP_INFO_REGION_FOOTER, 0));
  if (r->foreground) append(s, new_region(s, r->foreground, RP_INFO_REGION_FOREGROUND, 0));
  shlist_set_current(s->regions, nullptr);
}

RPObjectDef* skip_copies(RPObjectDef* d) {
  while (d && (d->flags & RP_GOB_STYLE_OWN)) d = d->next;
  return d;
}

constexpr std::uint32_t tree(std::string_view name) { return rpinfo::at(rpInfoTreeFields, name); }
constexpr std::uint32_t level(std::string_view name) { return rpinfo::at(rpInfoTreeLevelFields, name); }

// The tree record of a report whose tree definition has type 1, with one
// level record per level definition; none otherwise.
std::uint8_t* make_tree(RPInfoSession* s) {
  const auto* a = static_cast<const RPTreeAttrs*>(s->definition->tree);
  if (!a || a->type != 1) return nullptr;
  std::uint8_t* rec = zeroed(s, RP_INFO_TREE_SIZE);
  if (!rec) return nullptr;
  RecordWriter w(rec);
  w.Value(tree("levels"), static_cast<std::uint32_t>(a->levelCount));
  w.Value(tree("showconnectlines"), a->showConnectLines ? 1 : 0);
  w.Value(tree("showleafnodeconnectlines"), a->showLeafNodeConnectLines ? 1 : 0);
  w.Value(tree("indent"), static_cast<std::uint32_t>(a->indent));
  w.Value(tree("showtreenodeicon"), a->showTreeNodeIcon ? 1 : 0);
  w.Value(tree("defaultexpandtolevel"), static_cast<std::uint32_t>(a->defaultExpandToLevel + 1));
  w.U16(tree("stateiconalignmode"), static_cast<std::uint16_t>(a->stateIconAlignMode));
  if (a->options) {
    w.Value(tree("selectnodebymouse"), static_cast<std::uint32_t>(a->options->selectNodeByMouse));
    w.Value(tree("rtollayout"), static_cast<std::uint32_t>(a->options->rtolLayout));
  }
  std::uint8_t *first = nullptr, *last = nullptr;
  for (const RPTreeLevel* l = a->firstLevel; l; l = l->next) {
    std::uint8_t* made = zeroed(s, RP_INFO_TREE_LEVEL_SIZE);
    if (!made) break;
    RecordWriter lw(made);
    lw.Address(level("previous"), last);
    lw.Text(level("expandedtreenodeiconname"), l->expandedIconName);
    lw.Text(level("collapsedtreenodeiconname"), l->collapsedIconName);
    lw.Text(level("expandedtreenodeicontranscolor"), l->expandedTransColor);
    lw.Text(level("collapsedtreenodeicontranscolor"), l->collapsedTransColor);
    if (last) RecordWriter(last).Address(level("next"), made);
    else first = made;
    last = made;
  }
  w.Address(tree("firstlevel"), first);
  w.Address(tree("lastlevel"), last);
  return rec;
}

void free_tree(RPInfoSession* s) {
  if (!s->tree) return;
  auto* l = static_cast<std::uint8_t*>(rpinfo::ReadAddress(s->tree, tree("firstlevel")));
  while (l) {
    auto* next = static_cast<std::uint8_t*>(rpinfo::ReadAddress(l, level("next")));
    kvstg_fee(s->storage, l);
    l = next;
  }
  kvstg_fee(s->storage, s->tree);
  s->tree = nullptr;
}

std::int32_t copy_region(RPInfoSession* s, const std::uint8_t* rec, std::uint8_t* out) {
  if (!rec) return 0;
  if (out) std::memcpy(out, rec, RP_INFO_REGION_SIZE);
  s->object = static_cast<RPObjectDef*>(rpinfo::ReadAddress(rec, reg("firstobject")));
  return 1;
}

// The definition a session reads: a crosstab whose columns, rows or values
// a Modify changed is read from its source definition when it keeps one.
RPInstance* read_definition(RPInstance* r) {
  if (r->processing != RP_STYLE_CROSSTAB || !r->crosstabSource || !r->foreground) return r;
  for (const RPObjectDef* d = r->foreground->firstObject; d; d = d->next)
    if (d->kind == RP_GOB_CROSSTAB && static_cast<const RPCrosstabDef*>(d)->changed)
      return static_cast<RPInstance*>(r->crosstabSource);
  return r;
}

}  // namespace

void rpInfoBegin(RPInstance* instance, RPInfoSession* session) {
  if (!session) return;
  std::memset(static_cast<void*>(session), 0, sizeof *session);
  session->column = -1;
  if (!instance) return;
  session->definition = read_definition(instance);
  session->storage = session->definition->storage;
  session->pool = session->definition->pool;
  session->blocks = shlist_new(session->storage, session->pool);
  session->regions = shlist_new(session->storage, session->pool);
  if (!session->blocks || !session->regions) return;
  make_regions(session);
  session->tree = make_tree(session);
}

void rpInfoEnd(RPInfoSession* session) {
  if (!session) return;
  if (session->blocks) {
    for (void* b = shlist_get_first(session->blocks); b; b = shlist_get_next(session->blocks))
      kvstg_fee(session->storage, b);
    shlist_delete(session->blocks);
    session->blocks = nullptr;
  }
  free_tree(session);
}

std::int32_t rpInfoRegionFirst(RPInfoSession* session, std::uint8_t* region) {
  if (!session || !session->regions) return 0;
  return copy_region(session, static_cast<std::uint8_t*>(shlist_get_first(session->regions)), region);
}

std::int32_t rpInfoRegionNext(RPInfoSession* session, std::uint8_t* region) {
  if (!session || !session->regions || !shlist_get_curr(session->regions)) return 0;
  return copy_region(session, static_cast<std::uint8_t*>(shlist_get_next(session->regions)), region);
}

RPObjectDef* rpInfoGetFirstObject(RPInfoSession* session) {
  if (!session || !session->regions) return nullptr;
  const auto* rec = static_cast<const std::uint8_t*>(shlist_get_curr(session->regions));
  if (!rec) return nullptr;
  session->object = skip_copies(static_cast<RPObjectDef*>(rpinfo::ReadAddress(rec, reg("firstobject"))));
  return session->object;
}

RPObjectDef* rpInfoGetNextObject(RPInfoSession* session) {
  if (!session || !session->object) return nullptr;
  session->object = skip_copies(session->object->next);
  return session->object;
}

std::int32_t rpInfoGetObjectType(RPInfoSession*, const RPObjectDef* object) {
  if (!object || object->kind < RP_GOB_BITMAP || object->kind > RP_GOB_INKPIC) return -1;
  return object->kind;
}

std::int32_t rpInfoGetFirstColumn(RPInfoSession* session, std::uint8_t* column) {
  if (!session) return 0;
  session->column = 1;
  return rpInfoGetNextColumn(session, column);
}

std::int32_t rpInfoGetNextColumn(RPInfoSession* session, std::uint8_t* column) {
  if (!session || !session->definition || !column) return 0;
  const RPDataTable* t = session->definition->dataTable;
  if (!t || !t->columns || session->column < 1 || session->column >= t->columnCount) return 0;
  const RPColumnInfo& c = t->columns[session->column];
  // A blob ends the enumeration: the columns behind it are not reported.
  if (c.type == RP_TYPE_BLOB || c.type == RP_TYPE_BLOB2) return 0;
  std::memset(column, 0, RP_INFO_DATA_COLUMN_SIZE);
  RecordWriter w(column);
  w.Address(dcol("name"), c.name);
  w.Address(dcol("dbname"), c.dbName);
  w.Text(dcol("validation"), c.validation);
  w.Text(dcol("validationmsg"), c.validationMsg);
  w.Address(dcol("values"), c.values);
  w.Address(dcol("compute"), c.compute);
  w.Address(dcol("initial"), c.initial);
  const std::int32_t length = c.type == RP_TYPE_CHAR ? c.itemLength - 1 : c.itemLength;
  w.Value(dcol("length"), static_cast<std::uint32_t>(length));
  w.U16(dcol("column"), static_cast<std::uint16_t>(session->column));
  w.U16(dcol("type"), c.type);
  w.Value(dcol("key"), (c.flags2 & RP_COLUMN_KEY) ? 1 : 0);
  w.Value(dcol("update"), (c.flags2 & RP_COLUMN_UPDATE) ? 1 : 0);
  w.Value(dcol("criteria.dialog"), (c.flags2 & RP_COLUMN_CRITERIA) ? 1 : 0);
  w.Value(dcol("identity"), (c.flags2 & RP_COLUMN_IDENTITY) ? 1 : 0);
  w.Value(dcol("updatewhereclause"), (c.flags2 & RP_COLUMN_NOWHERECLAUSE) ? 0 : 1);
  w.Byte(dcol("decimals"), c.decimals);
  w.Value(dcol("binaryhex"), (c.flags1 & RP_COLUMN_BINARYHEX) ? 1 : 0);
  ++session->column;
  return 1;
}

const char16_t* rpInfoSparse(RPInfoSession* session) {
  return session && session->definition ? session->definition->sparseNames : nullptr;
}

void rpInfoSetZQRFileName(RPInstance* instance, const char16_t* fileName, std::int32_t) {
  if (!instance || !fileName) return;
  if (!instance->storageRecord) {
    void* block = kvstg_alc(instance->storage, sizeof(RPReportStorageRecord), instance->pool);
    if (!block) return;
    instance->storageRecord = new (block) RPReportStorageRecord();
    rpKeepReportStorage(instance);
  }
  RPReportStorageRecord* record = instance->storageRecord;
  if (record->fileName) return;  // the first name stays
  record->fileName = kvstg_strdup(instance->storage, fileName, instance->pool);
  RPStorage* root = nullptr;
  if (kvp::SUCCEEDED(rpStgOpenFile(fileName, nullptr, RP_STG_FILE_READ, nullptr, 0, &root)) && root) {
    kvp::IStorage* opened = static_cast<RPWinStorage*>(root)->storage;
    opened->AddRef();
    if (record->root) record->root->Release();
    record->root = opened;
    root->Release();
  }
}

// ---------------------------------------------------------------- resource names

namespace {

struct Names {
  kvstg_context* storage;
  kvstg_pool* pool;
  shlist* list;

  void Add(const std::u16string& name) {
    if (char16_t* copy = kvstg_strdup(storage, name.c_str(), pool)) shlist_insert(list, copy);
  }
  // The global functions that the expression calls, each with ".fun".
  void Calls(const RPAttrValue* v) {
    if (!v || !v->expr) return;
    RPExprCollector c{storage, pool, list};
    rpExprCollectUserFunctions(&c, v->expr);
  }
  void Band(const RPBandDef* band) {
    if (!band) return;
    for (const RPObjectDef* o = band->firstObject; o; o = o->next) {
      switch (o->kind) {
        case RP_GOB_BITMAP: {
          // Only the constant part of a value-and-expression text.
          const RPAttrValue* file = static_cast<const RPBitmapDef*>(o)->filename;
          if (file && file->text) {
            const std::u16string text(file->text);
            Add(text.substr(0, text.find(u'\t')));
          }
          break;
        }
        case RP_GOB_COLUMN: {
          const auto* d = static_cast<const RPColumnDef*>(o);
          const auto* ddrp = static_cast<const RPDdrpRecord*>(d->styleRecord);
          if ((d->editStyle & RP_EDIT_DDRP) && ddrp && ddrp->name) Add(std::u16string(ddrp->name) + u".rpo");
          break;
        }
        case RP_GOB_REPORT: {
          const auto* d = static_cast<const RPReportDef*>(o);
          if (d->dataObject) Add(std::u16string(d->dataObject) + u".rpo");
          break;
        }
        case RP_GOB_COMPUTE: Calls(static_cast<const RPComputeDef*>(o)->expression); break;
        default: break;
      }
    }
  }
};

}  // namespace

void rpInfoCollectResourceNames(const RPInstance* r, kvstg_context* storage, kvstg_pool* pool, shlist* list) {
  if (!r || !list) return;
  Names n{storage, pool, list};
  n.Band(r->background);
  for (const RPBandDef* h = r->header; h; h = h->next) n.Band(h);
  n.Band(r->footer);
  n.Band(r->detail);
  n.Band(r->summary);
  n.Band(r->foreground);
  for (const RPGroupDef* g = r->groups; g; g = g->next) {
    n.Band(g->headerBand);
    n.Band(g->trailerBand);
    for (std::int16_t i = 0; i < g->byCount; ++i) n.Calls(g->by[i]);
    for (std::uint16_t i = 0; g->sort && g->sort->entries && i < g->sort->count; ++i)
      n.Calls(g->sort->entries[i].expression);
  }
  if (const RPDataTable* t = r->dataTable) {
    for (std::uint16_t c = 1; t->columns && c < t->columnCount; ++c) {
      n.Calls(t->columns[c].validation);
      n.Calls(t->columns[c].validationMsg);
    }
    n.Calls(t->filterBuffer ? t->filterBuffer->filter : t->filter);
    for (std::uint16_t i = 0; t->sortKeys && t->sortKeys->keys && i < t->sortKeys->count; ++i)
      n.Calls(t->sortKeys->keys[i].expression);
  }
}

shlist* rpInfoResourceNames(kvstg_context* storage, kvstg_pool* pool, const char16_t* library, const char16_t* entry) {
  shlist* list = shlist_new(storage, pool);
  if (!list || !library || !entry) return list;
  const char16_t* libraries[] = {library};
  RPInstance* r = rpLoadLibrary(libraries, 1, entry, nullptr);
  if (!r) return list;
  rpInfoCollectResourceNames(r, storage, pool, list);
  rpFree(r);
  return list;
}

// ---------------------------------------------------------------- crosstab record

void rpInfoCrosstab(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record) {
  if (!record || !object || object->kind != RP_GOB_CROSSTAB) return;
  const auto* d = static_cast<const RPCrosstabDef*>(object);
  RecordWriter w(record);
  auto at = [](std::string_view name) { return rpinfo::at(rpInfoCrosstabFields, name); };
  auto text = [&](std::string_view name, const RPAttrValue* v) {
    if (v) w.Text(at(name), v);
  };
  text("columns", d->columns);
  text("rows", d->rows);
  text("values", d->values);
  if (d->sourceNames) {
    RPInstance* definition = session ? session->definition : nullptr;
    w.Address(at("sourcenames"), definition ? CrosstabParseSourceNames(definition) : nullptr);
  }
  std::uint8_t& flags = record[at("flags")];
  flags = static_cast<std::uint8_t>((flags & ~(RP_INFO_CROSSTAB_ONLY | RP_INFO_CROSSTAB_CHANGED)) |
                                    (d->crosstabOnly ? RP_INFO_CROSSTAB_ONLY : 0) |
                                    (d->changed ? RP_INFO_CROSSTAB_CHANGED : 0));
  text("accessibledescription", d->accessibleDescription);
  text("accessiblename", d->accessibleName);
  if (d->accessibleRole) w.Value(at("accessiblerole"), static_cast<std::uint32_t>(d->accessibleRole));
}

// ---------------------------------------------------------------- checks

namespace {

void* column_key(void* element) { return static_cast<RPExprColumnEntry*>(element)->name; }

// The column-name hash made anew from the context's column table.
void rebuild_column_hash(RPExprCompileContext* env) {
  const std::int32_t count = env->columnCount;
  shhash* hash = shhash_new(rpHashTableSize(count + count / 4), column_key, 0, 0, env->storage, env->pool);
  if (!hash) return;
  for (std::uint16_t i = 0; i < env->entryCount; ++i) {
    RPExprColumnEntry& e = env->columns[i];
    if (!e.name) continue;
    e.number = i + 1;
    shhash_insert(hash, &e);
  }
  if (env->columnHash) shhash_delete(env->columnHash);
  env->columnHash = hash;
}

void set_message(RPExprCompileContext* env, std::int32_t id) {
  char16_t* text = rpLoadMessage(env->storage, env->pool, id);
  std::size_t i = 0;
  for (; text && i < RP_EXPR_ERROR_SIZE - 1 && text[i]; ++i) env->error[i] = text[i];
  env->error[i] = 0;
  if (text) kvstg_fee(env->storage, text);
}

RPAttrValue* compile_text(RPExprCompileContext* env, std::int16_t kind) {
  env->error[0] = 0;
  RPAttrValue* v = env->text ? rpExprCompile(env, env->text, kind, 0, env->error) : nullptr;
  if (!v && !env->error[0]) set_message(env, 8);
  return v;
}

// A check compiled in a temporary pool of the context's storage, freed with
// what was compiled before the context's own pool is restored.
class TemporaryPool {
 public:
  TemporaryPool(RPExprCompileContext* env, const char16_t* name) : env_(env), own_(env->pool) {
    pool_ = kvstg_new_pool(env->storage);
    if (!pool_) return;
    kvstg_set_pool_name(env->storage, pool_, name);
    env->pool = pool_;
  }
  ~TemporaryPool() {
    env_->pool = own_;
    if (pool_) kvstg_free_pool(env_->storage, pool_);
  }
  TemporaryPool(const TemporaryPool&) = delete;
  TemporaryPool& operator=(const TemporaryPool&) = delete;
  bool ok() const { return pool_ != nullptr; }
  kvstg_pool* own() const { return own_; }

 private:
  RPExprCompileContext* env_;
  kvstg_pool* own_;
  kvstg_pool* pool_ = nullptr;
};

}  // namespace

std::int32_t rpInfoVerifyCompute(RPExprCompileContext* env) {
  if (!env) return 0;
  rebuild_column_hash(env);
  TemporaryPool temp(env, u"rpInfoVerifyCompute");
  if (!temp.ok()) {
    set_message(env, 8);
    return 0;
  }
  return compile_text(env, RP_KIND_ANYTYPE) ? 1 : 0;
}

std::int32_t rpInfoVerifyFilter(RPExprCompileContext* env) {
  if (!env) return 0;
  rebuild_column_hash(env);
  TemporaryPool temp(env, u"rpInfoVerifyFilter");
  if (!temp.ok()) {
    set_message(env, 8);
    return 0;
  }
  // Compiled as any type, so that a text that compiles to another type is
  // told apart from one that does not compile (which keeps the compiler's
  // message).
  const RPAttrValue* v = compile_text(env, RP_KIND_ANYTYPE);
  if (!v) return 0;
  if (v->kind != RP_KIND_YESNO) {
    set_message(env, 96);
    return 0;
  }
  if (v->expr && rpExprContainsAggregate(v->expr)) {
    set_message(env, 9);
    return 0;
  }
  return 1;
}

shlist* rpInfoVerifyStmt(RPExprCompileContext* env) {
  if (!env) return nullptr;
  rebuild_column_hash(env);
  TemporaryPool temp(env, u"rpInfoVerifyStmt");
  if (!temp.ok()) {
    set_message(env, 8);
    return nullptr;
  }
  const auto* items = static_cast<const RPExprListValue*>(compile_text(env, RP_KIND_EXPRLIST));
  if (!items) return nullptr;
  shlist* list = shlist_new(env->storage, temp.own());
  if (!list) return nullptr;
  for (std::uint16_t i = 0; i < items->count; ++i) {
    auto* cell = static_cast<char16_t**>(kvstg_alc(env->storage, sizeof(char16_t*), temp.own()));
    if (!cell) break;
    *cell = kvstg_strdup(env->storage, text_of(items->items[i]) ? text_of(items->items[i]) : u"", temp.own());
    shlist_insert(list, cell);
  }
  return list;
}

RPAttrValue* rpInfoParseStmt(RPExprCompileContext* env) {
  if (!env) return nullptr;
  rebuild_column_hash(env);
  return compile_text(env, RP_KIND_EXPRLIST);
}
