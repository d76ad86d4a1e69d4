// Entry names of a group and the look at an entry's header.
#include "vm/objmgr/obgroupio.h"

#include <cstring>
#include <mutex>
#include <string>

#include "base/libfile/lmi.h"
#include "base/memory/arena.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obprops.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ob {

const char16_t* extension_of(std::uint16_t objectType) {
  switch (objectType) {
    case OB_OBJ_FUNCTION: return u".fun";
    case OB_OBJ_STRUCTURE: return u".str";
    case OB_OBJ_USEROBJECT: return u".udo";
    case OB_OBJ_APPLICATION: return u".apl";
    case OB_OBJ_WINDOW: return u".win";
    case OB_OBJ_ROWPANE: return u".rpo";
    case OB_OBJ_MENU: return u".men";
    case OB_OBJ_PROXY: return u".xxy";
    default: return u".grp";
  }
}

namespace {

char16_t* copy_text(ob_this* context, const std::u16string& text) {
  return ob_pool_dup_wstring(context, text.c_str(), nullptr);
}

// The group record in the form of the version.
bool read_group_record(ob_this* context, std::uint32_t version, OB_GROUP_DATA* g) {
  const std::uint32_t size = version < OB_VERSION_WIDE_SYMBOLS ? 12 : version < OB_VERSION_MAPPING ? 14 : 16;
  const std::uint8_t* p = entry_take(context, size, OB_IOSRC_GROUP);
  if (!p) return false;
  if (size == 12) {
    g->nameWord = get16(p);
    g->changeTime = get32(p + 2);
    g->secondStamp = get32(p + 6);
    g->flags = get16(p + 10);
  } else {
    g->nameWord = get32(p);
    g->changeTime = get32(p + 4);
    g->secondStamp = get32(p + 8);
    g->flags = get16(p + 12);
    g->reserved = size == 16 ? get16(p + 14) : 0;
  }
  return true;
}

constexpr std::int32_t kTraceGroups = 27;
constexpr std::uint32_t kGroupRecordSize = 16;

void set_result(std::uint32_t* result, std::uint32_t value) {
  if (result) *result = value;
}

// The group storage is one context for every session of the process, and a
// context's ring of sub-pools is not locked: its sub-pools are made and
// released under this lock. Blocks in them need none.
std::mutex& group_ring_lock() {
  static std::mutex m;
  return m;
}

kvstg_pool* new_group_pool(kvstg_context* storage, std::uint32_t sizeHint) {
  const std::lock_guard<std::mutex> hold(group_ring_lock());
  return kvstg_new_arena_pool(storage, sizeHint);
}

void release_group_pool(kvstg_context* storage, kvstg_pool* pool) {
  const std::lock_guard<std::mutex> hold(group_ring_lock());
  kvstg_free_pool(storage, pool);
}

// A zero-filled group in a new sub-pool of the group storage. The pool is an
// arena: a group's records are made together and released with the pool.
OB_GROUP_DATA* new_group(ob_this* context, std::uint32_t sizeHint, const char16_t* poolName) {
  kvstg_context* storage = group_storage();
  kvstg_pool* pool = new_group_pool(storage, sizeHint);
  if (!pool) return nullptr;
  OB_TRACE(context, kTraceAlloc, u"GetSubPool  : SP = %4ld\n", trace_id(pool));
  if (poolName) kvstg_set_pool_name(storage, pool, poolName);
  auto* g = static_cast<OB_GROUP_DATA*>(kvstg_alc(storage, sizeof(OB_GROUP_DATA), pool));
  if (!g) {
    release_group_pool(storage, pool);
    return nullptr;
  }
  std::memset(static_cast<void*>(g), 0, sizeof *g);
  g->subPool = pool;
  g->groupId = OB_NO_GROUP;
  return g;
}

void free_group_pool(ob_this* context, OB_GROUP_DATA* g) {
  release_group_props(context, g);
  kvstg_pool* pool = g->subPool;
  OB_TRACE(context, kTraceAlloc, u"Free Subpool: SP = %4ld\n", trace_id(pool));
  release_group_pool(group_storage(), pool);
}

std::u16string text_of(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// The name up to its last full stop (the whole name without one).
std::u16string stem_of(const std::u16string& name) {
  const std::size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? name : name.substr(0, dot);
}

std::u16string source_name_of(const std::u16string& entry) {
  const std::size_t dot = entry.rfind(u'.');
  const char16_t first = dot != std::u16string::npos && dot + 1 < entry.size() ? entry[dot + 1] : u'c';
  return stem_of(entry) + u".sr" + first;
}

// The companion of a source entry: the p-entry of an application, the
// ".bin" entry of a window or user object, or none.
std::u16string companion_of(const std::u16string& entry, const std::u16string& source) {
  const char16_t last = source.empty() ? 0 : source.back();
  if (last == u'a') return stem_of(source) + u".pra";
  if (last == u'u' || last == u'w') return stem_of(entry) + u".bin";
  return {};
}

// Copy or move of a group's entries between libraries.
std::int32_t transfer(ob_this* context, const char16_t* entry, const char16_t* source, const char16_t* target,
                      bool move) {
  auto call = [&](const std::u16string& name) {
    return move ? LMI_MoveEntry(context->storage, name.c_str(), name.c_str(), source, target)
                : LMI_CopyEntry(context->storage, name.c_str(), name.c_str(), source, target);
  };
  const std::u16string compiled = text_of(entry);
  if (call(compiled) < 0) return 0;
  const std::u16string src = source_name_of(compiled);
  const bool sourceDone = call(src) >= 0;
  bool companionDone = true;
  if (sourceDone) {
    const std::u16string companion = companion_of(compiled, src);
    if (!companion.empty()) {
      const std::int32_t rc = call(companion);
      // The p-entry's result is not looked at; a missing ".bin" counts as done.
      if (companion.size() > 4 && companion.compare(companion.size() - 4, 4, u".bin") == 0) {
        companionDone = rc >= 0 || rc == LMI_E_NOTFOUND;
      }
    }
  }
  const bool all = sourceDone && companionDone;
  if (!compiled.empty() && (move || all)) call(stem_of(compiled) + u".prp");
  return all ? 1 : 0;
}

}  // namespace

kvstg_context* group_storage() {
  static kvstg_context* const storage = kvstg_begin_nofast(0);
  return storage;
}

const char16_t* group_name(const OB_GROUP_DATA* g) {
  const char16_t* name = g ? conpool_text(g->pool, g->nameWord) : nullptr;
  return name ? name : u"";
}

bool set_group_entry_name(OB_GROUP_DATA* g, const char16_t* entry) {
  if (!g || !g->subPool) return false;
  if (!entry) {
    g->entryName = nullptr;
    return true;
  }
  const std::u16string text(entry);
  if (g->entryName && text == g->entryName) return true;
  const auto bytes = static_cast<std::uint32_t>((text.size() + 1) * sizeof(char16_t));
  auto* copy = static_cast<char16_t*>(kvstg_alc(group_storage(), bytes, g->subPool));
  if (!copy) return false;
  std::memcpy(copy, text.c_str(), bytes);
  g->entryName = copy;
  return true;
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

OB_GROUP_DATA* ob_read_group_header(ob_this* context, const char16_t* library, const char16_t* entry,
                                    std::uint32_t* result) {
  std::uint32_t rc = ob_open_lib_for_read(context, library);
  OB_GROUP_DATA* g = nullptr;
  if (!rc) {
    rc = ob_open_entry_for_read(context, entry);
    if (!rc) {
      const std::uint8_t* header = entry_take(context, 8, OB_IOSRC_GROUP);
      g = header ? static_cast<OB_GROUP_DATA*>(kvstg_alc(context->storage, sizeof(OB_GROUP_DATA), nullptr)) : nullptr;
      rc = 2;
      if (g) {
        std::memset(g, 0, sizeof *g);
        g->groupId = OB_NO_GROUP;
        g->version = get32(header);
        g->objectType = get16(header + 4);
        rc = 0;
        if (g->version < OB_VERSION_DECLS) {
          rc = 5;
        } else if (!read_group_record(context, g->version, g)) {
          kvstg_fee(context->storage, g);
          g = nullptr;
          rc = 2;
        }
      }
      ob_close_entry(context);
    }
    ob_close_lib(context);
  }
  if (result) *result = rc;
  return g;
}

char16_t* ob_get_qualified_name(ob_this* context, const char16_t* name, std::uint16_t objectType) {
  return copy_text(context, std::u16string(name ? name : u"") + extension_of(objectType));
}

char16_t* ob_get_source_entry_name(ob_this* context, const char16_t* entry) {
  std::u16string name(entry ? entry : u"");
  const std::size_t dot = name.rfind(u'.');
  const char16_t first = dot != std::u16string::npos && dot + 1 < name.size() ? name[dot + 1] : u'c';
  if (dot == std::u16string::npos) name += u'.';
  name = name.substr(0, name.rfind(u'.') + 1) + u"sr" + first;
  return copy_text(context, name);
}

}  // extern "C"

extern "C" {

OB_GROUP_DATA* ob_create_group_structure(ob_this* context, const char16_t* name) {
  OB_GROUP_DATA* g = new_group(context, 0, name);
  if (!g) return nullptr;
  OB_TRACE(context, kTraceAlloc, u"Object group subpool:\n");
  kvstg_pool* pool = g->subPool;
  g->version = OB_VERSION_CURRENT;
  g->objectType = 0;
  bool ok = ob_looksym_init(context, &g->shared, 8, 16, 50, pool) != 0;
  ok = ok && (g->pool = ob_init_conpool(context, OB_CONPOOL_GROUP_STEP, pool)) != nullptr;
  ok = ok && (g->typeSection = ob_init_typedef(context, 10, 20, pool)) != nullptr;
  ok = ok && (g->glbsym = ob_init_glbsym(context, 10, pool)) != nullptr;
  const std::uint32_t nameWord = ok ? conpool_add_text(context, g->pool, name ? name : u"") : OB_CONST_FAILED;
  if (nameWord == OB_CONST_FAILED) {
    // A group whose name cannot be stored is of no use: nothing of it stays.
    free_group_pool(context, g);
    return nullptr;
  }
  g->nameWord = nameWord;
  return g;
}

void ob_del_group_structure(ob_this* context, OB_GROUP_DATA* g) {
  const kvvm::ob::LookupsChanging changing;
  if (!g) return;
  OB_TRACE(context, kTraceGroups, u"Delete Group: %s (0x%08x) ObThis: 0x%08x ID: %d\n", group_name(g), trace_id(g),
           trace_id(context), static_cast<std::int32_t>(g->groupId));
  // The session's copy of the group's variables goes with the data it copied.
  if (group_vars_copy(context, g)) {
    free_group_vars(context, static_cast<OB_GROUP_ENTRY*>(context->groupTable)[g->groupId]);
  }
  free_group_pool(context, g);
}

OB_GROUP_DATA* ob_group_read(ob_this* context, std::uint32_t* result, const char16_t* entry,
                             const char16_t* library, std::uint16_t groupId) {
  OB_ENTER(context, kTraceRecords, u"ob_group_read");
  (void)library;
  OB_TRACE(context, kTraceAlloc, u"Object group subpool:\n");
  const bool stats = stats_on(context);
  if (stats) {
    OB_TRACE(context, kTraceStats, u"Reading Object Group: %s\n\n", entry ? entry : u"");
    stats_reset();
  }
  const std::uint8_t* header = entry_take(context, 8, OB_IOSRC_GROUP);
  if (!header) {
    set_result(result, 2);
    return nullptr;
  }
  const std::uint32_t version = get32(header);
  const std::uint16_t objectType = get16(header + 4);
  if (version < OB_VERSION_CURRENT) {
    set_result(result, 5);
    return nullptr;
  }
  if (!(get16(header + 6) & 1)) {
    set_result(result, 14);
    return nullptr;
  }
  OB_GROUP_DATA* g = new_group(context, groupId == 0 ? 65535 : 8192, entry);
  if (!g) {
    set_result(result, 2);
    return nullptr;
  }
  if (!read_group_record(context, OB_VERSION_CURRENT, g)) {
    ob_del_group_structure(context, g);
    set_result(result, 2);
    return nullptr;
  }
  if (ob_group_kind(g->flags) == 1 && context->mode != OB_MODE_MINIMAL && context->mode != OB_MODE_COMPILE_LISTS) {
    free_group_pool(context, g);
    set_result(result, 7);
    return nullptr;
  }
  g->version = version;
  g->objectType = objectType;
  g->changed = 0;
  g->groupId = groupId;  // a fresh id comes from the group table when one is asked for
  kvstg_pool* pool = g->subPool;
  GroupReadScope reading(context, pool, stats);
  bool ok = (g->glbsym = ob_glbsym_read(context, 10, pool)) != nullptr;
  ok = ok && (g->pool = ob_const_read(context, OB_CONPOOL_GROUP_STEP, pool, 1)) != nullptr;
  ok = ok && ob_looksym_read(context, &g->shared, pool) == 0;
  ok = ok && (g->typeSection = ob_typedef_read(context, 10, g, pool)) != nullptr;
  if (!ok) {
    ob_del_group_structure(context, g);
    set_result(result, 2);
    return nullptr;
  }
  g->fullyLoaded = 1;
  set_result(result, 0);
  if (stats) stats_report(context);
  return g;
}

OB_GROUP_DATA* ob_group_glbsym_read(ob_this* context, std::uint32_t* result) {
  OB_ENTER(context, kTraceRecords, u"ob_group_glbsym_read");
  OB_TRACE(context, kTraceAlloc, u"Object group subpool:\n");
  const std::uint8_t* header = entry_take(context, 8, OB_IOSRC_GROUP);
  if (!header) {
    set_result(result, 2);
    return nullptr;
  }
  const std::uint32_t version = get32(header);
  const std::uint16_t objectType = get16(header + 4);
  if (version < OB_VERSION_DECLS) {
    set_result(result, 5);
    return nullptr;
  }
  OB_GROUP_DATA* g = new_group(context, 0, nullptr);
  if (!g) {
    set_result(result, 2);
    return nullptr;
  }
  g->version = version;
  g->objectType = objectType;
  g->changed = 0;
  g->groupId = OB_NO_GROUP;
  kvstg_pool* pool = g->subPool;
  GroupReadScope reading(context, pool, stats_on(context));
  const bool oldSymbols = version < OB_VERSION_WIDE_SYMBOLS;
  bool ok = read_group_record(context, version, g);
  ok = ok && (g->glbsym = oldSymbols ? ob_old_glbsym_read(context, 10, pool) : ob_glbsym_read(context, 10, pool));
  if (ok) {
    if (version < OB_VERSION_OLD_MAPPING) {
      g->pool = ob_old_const_read(context, OB_CONPOOL_GROUP_STEP, pool);
    } else if (version < OB_VERSION_MAPPING) {
      g->pool = ob_const_read_chg(context, OB_CONPOOL_GROUP_STEP, pool);
    } else {
      g->pool = ob_const_read(context, OB_CONPOOL_GROUP_STEP, pool, 0);
    }
    ok = g->pool != nullptr;
  }
  if (!ok) {
    ob_del_group_structure(context, g);
    set_result(result, 2);
    return nullptr;
  }
  set_result(result, 0);
  return g;
}

std::uint32_t ob_group_write(ob_this* context, OB_GROUP_DATA* g) {
  OB_ENTER(context, kTraceRecords, u"ob_group_write");
  if (!g || !g->glbsym || !g->pool || !g->typeSection) return OB_IO_WRITE;
  if (context->mode != OB_MODE_BUILD) {
    std::uint32_t i = 0;
    while (OB_GLBSYM_ENTRY* e = ob_next_glbsym_ref(context, g->glbsym, &i)) {
      e->flags = static_cast<std::uint16_t>(e->flags & ~0x0060u);
    }
  }
  std::uint8_t head[8 + kGroupRecordSize];
  put32(head, g->version);
  put16(head + 4, g->objectType);
  put16(head + 6, 1);
  put32(head + 8, g->nameWord);
  put32(head + 12, g->changeTime);
  put32(head + 16, g->secondStamp);
  put16(head + 20, g->flags);
  put16(head + 22, g->reserved);
  std::uint32_t rc = ob_write(context, head, 8);
  if (!rc) rc = ob_write(context, head + 8, kGroupRecordSize);
  if (!rc) rc = ob_glbsym_write(context, g->glbsym);
  if (!rc) rc = ob_const_write(context, g->pool);
  if (!rc) rc = ob_looksym_write(context, &g->shared);
  if (!rc) rc = ob_typedef_write(context, g);
  if (!rc) {
    g->changed = 0;
    ob_copy_group_shrsym_data(context, g);
  }
  return rc;
}

OB_GROUP_DATA* ob_load_group_entry(ob_this* context, const char16_t* library, const char16_t* entry,
                                   std::uint16_t groupId, std::uint32_t* result) {
  std::uint32_t rc = ob_open_lib_for_read(context, library);
  if (rc) {
    OB_TRACE(context, 0, u"Error %d opening library %s\n", static_cast<std::int32_t>(rc), library ? library : u"");
    set_result(result, rc);
    return nullptr;
  }
  rc = ob_open_entry_for_read(context, entry);
  if (rc) {
    ob_close_lib(context);
    OB_TRACE(context, kTraceRecords, u"Error %d opening object entry %s\n", static_cast<std::int32_t>(rc),
             entry ? entry : u"");
    set_result(result, rc);
    return nullptr;
  }
  OB_GROUP_DATA* g = ob_group_read(context, result, entry, library, groupId);
  ob_close_entry(context);
  ob_close_lib(context);
  return g;
}

OB_GROUP_DATA* ob_load_group_glbsym(ob_this* context, const char16_t* library, const char16_t* entry,
                                    std::uint32_t* result) {
  std::uint32_t rc = ob_open_lib_for_read(context, library);
  if (rc) {
    OB_TRACE(context, 0, u"Error %d opening library %s\n", static_cast<std::int32_t>(rc), library ? library : u"");
    set_result(result, rc);
    return nullptr;
  }
  rc = ob_open_entry_for_read(context, entry);
  if (rc) {
    ob_close_lib(context);
    OB_TRACE(context, kTraceRecords, u"Error %d opening object entry %s\n", static_cast<std::int32_t>(rc),
             entry ? entry : u"");
    set_result(result, rc);
    return nullptr;
  }
  std::uint32_t code = 0;
  OB_GROUP_DATA* g = ob_group_glbsym_read(context, &code);
  ob_close_entry(context);
  ob_close_lib(context);
  if (g && entry) kvstg_set_pool_name(group_storage(), g->subPool, entry);
  set_result(result, code);
  if (g && code != 0) {
    ob_del_group_structure(context, g);
    return nullptr;
  }
  return g;
}

char16_t* ob_get_qualified_name_with_namespace(ob_this* context, OB_GROUP_DATA* g, const char16_t* nameSpace) {
  std::u16string name;
  if (nameSpace && *nameSpace) name = std::u16string(nameSpace) + u"::";
  name += group_name(g);
  const std::u16string entry = text_of(g ? g->entryName : nullptr);
  const std::size_t dot = entry.rfind(u'.');
  if (dot != std::u16string::npos) name += entry.substr(dot);
  return copy_text(context, name);
}

std::int32_t ob_copy_group_entries(ob_this* context, const char16_t* entry, const char16_t* source,
                                   const char16_t* target) {
  return transfer(context, entry, source, target, false);
}

std::int32_t ob_move_group_entries(ob_this* context, const char16_t* entry, const char16_t* source,
                                   const char16_t* target) {
  return transfer(context, entry, source, target, true);
}

std::int32_t ob_delete_group_entries(ob_this* context, const char16_t* library, const char16_t* entry) {
  if (ob_open_lib_for_write(context, library)) return 0;
  const std::u16string compiled = text_of(entry);
  const bool compiledDone = ob_lib_entry_delete(context, compiled.c_str()) == 1;
  bool sourceDone = false;
  if (compiledDone) {
    const std::u16string src = source_name_of(compiled);
    sourceDone = ob_lib_entry_delete(context, src.c_str()) == 1;
    if (sourceDone) {
      const std::u16string companion = companion_of(compiled, src);
      if (!companion.empty()) ob_lib_entry_delete(context, companion.c_str());
    }
    // The property entry belongs to the name up to its last full stop, as
    // copying and moving have it: a dotted group name keeps its neighbours'.
    if (!compiled.empty()) ob_lib_entry_delete(context, (stem_of(compiled) + u".prp").c_str());
  }
  ob_close_lib(context);
  return compiledDone && sourceDone ? 1 : 0;
}

}  // extern "C"
