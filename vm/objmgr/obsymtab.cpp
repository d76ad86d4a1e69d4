// Symbol tables, lookup tables, lookup-symbol blocks and the declarations
// made through them.
#include "vm/objmgr/obsymtab.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ob {

namespace {

constexpr std::int32_t kTraceTables = 42;
constexpr std::int32_t kTraceDecl = 20;

// Callers may pass a null status when they only want the returned node or index.
void set_status(std::int32_t* status, std::int32_t value) {
  if (status) *status = value;
}

// Searches in these modes leave a table's search position alone.
bool keeps_position(const ob_this* context) {
  // ob_sym_reference asks this before it stores a position. In modes 0, 2 and 4 the position of an
  // earlier search stays as it was.
  return context->mode == 0 || context->mode == 2 || context->mode == 4;
}

// A node holds only an offset into its table's constant pool, so the text lives as long as the
// pool does. The result can be null, and callers have to check for that.
const char16_t* node_name(const OB_SYMTAB* symtab, const OB_SYM_NODE* node) {
  return conpool_text(symtab->pool, node->nameOffset);
}

// Null matches nothing, not even another null. The comparison is exact, one char16_t at a time:
// "ab" against "abc" stops at the end of the first and compares 0 with 'c', which gives false.
bool same_text(const char16_t* a, const char16_t* b) {
  if (!a || !b) return false;
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// The bucket's nodes of that name, walked without moving any cursor.
template <typename Visit>
OB_SYM_NODE* find_node(OB_SYMTAB* symtab, const char16_t* name, Visit&& accept) {
  if (!symtab || !name) return nullptr;
  // The slot can also hold names that merely share the bucket, so each node's text is compared
  // below.
  const shlist* list = shhash_searchSlot(symtab->hash, name);
  if (!list) return nullptr;
  const shlist_node* n = list->first;
  for (std::int32_t i = 0; i < list->count && n; ++i, n = n->next) {
    auto* node = static_cast<OB_SYM_NODE*>(n->element);
    // A visitor that returns true ends the walk at that node. One that returns false sees every
    // node of the name, which is how the callers below pick the lowest index.
    if (same_text(node_name(symtab, node), name) && accept(node)) return node;
  }
  return nullptr;
}

// Takes one node out of the hash table and frees it.
void remove_node(ob_this* context, OB_SYMTAB* symtab, OB_SYM_NODE* node) {
  const char16_t* name = node_name(symtab, node);
  // shhash_remove takes no element: it acts on the one the hash's own search stands on. With
  // several nodes of one name the search therefore has to step on until it reaches exactly this
  // node.
  for (void* e = name ? shhash_search(symtab->hash, name) : nullptr; e; e = shhash_searchNext(symtab->hash, name)) {
    if (e == node) {
      shhash_remove(symtab->hash);
      break;
    }
  }
  // A position left on the freed node would be read by the next ob_sym_next_reference or
  // ob_sym_delete_current.
  if (symtab->position == node) symtab->position = nullptr;
  kvstg_fee(context->storage, node);
}

// Makes a node and puts it into the hash, leaving the table's names count to the caller. Both
// fields are set before the insert because the hash derives the key from nameOffset through
// ob_looksym_keyfunc.
OB_SYM_NODE* new_node(ob_this* context, OB_SYMTAB* symtab, std::uint32_t nameOffset, std::uint16_t index) {
  auto* node = static_cast<OB_SYM_NODE*>(kvstg_alc(context->storage, sizeof(OB_SYM_NODE), symtab->subPool));
  if (!node) return nullptr;
  node->index = index;
  node->nameOffset = nameOffset;
  if (shhash_insert(symtab->hash, node) != 1) {
    kvstg_fee(context->storage, node);
    return nullptr;
  }
  return node;
}

// Gives the new name the next free index, which is the count of names so far: with names at 3 the
// node gets index 3 and the count becomes 4. No search for an existing node is made here. The
// limit keeps OB_NO_INDEX from being handed out as a real index.
OB_SYM_NODE* add_name(ob_this* context, OB_SYMTAB* symtab, const char16_t* name, std::int32_t* status) {
  if (symtab->names >= OB_NO_INDEX) {
    set_status(status, OB_SYM_REFUSED);
    return nullptr;
  }
  const std::uint32_t offset = conpool_add_text(context, symtab->pool, name);
  OB_SYM_NODE* node =
      offset == OB_CONST_FAILED ? nullptr : new_node(context, symtab, offset, static_cast<std::uint16_t>(symtab->names));
  if (!node) {
    set_status(status, OB_SYM_REFUSED);
    return nullptr;
  }
  // The count moves only once the node is in the hash, so a failed attempt uses up no index.
  ++symtab->names;
  set_status(status, OB_SYM_OK);
  return node;
}

// ---- Lookup entries in their stored form ------------------------------------------

void encode_entry(std::uint8_t* out, const OB_LOOKUP_ENTRY& e) {
  // The stored entry is 20 bytes: flags at 0, reserved at 2, arrayDef at 4, name at 8, the value
  // at 12, its style at 16 and its type at 18. The value is cut to its low 32 bits. decode_entry
  // must keep to the same offsets.
  put16(out, e.flags);
  put16(out + 2, e.reserved);
  put32(out + 4, e.arrayDef);
  put32(out + 8, e.name);
  put32(out + 12, static_cast<std::uint32_t>(e.value.value));
  put16(out + 16, e.value.style);
  put16(out + 18, e.value.type);
}

void decode_entry(const std::uint8_t* in, OB_LOOKUP_ENTRY* e) {
  // On a little-endian host the first three fields and the style and type
  // lie as they are stored: two copies and the value.
  static_assert(offsetof(OB_LOOKUP_ENTRY, name) == 8 && offsetof(OB_VALUE, type) == offsetof(OB_VALUE, style) + 2);
  // The 12 bytes take in flags, reserved, arrayDef and name. The value goes through get32 so that
  // the whole field is assigned from the four stored bytes, and the last copy fills style and type
  // together, which the assertion above allows.
  if (kHostOrderIsStored) {
    std::memcpy(e, in, 12);
    e->value.value = get32(in + 12);
    std::memcpy(&e->value.style, in + 16, 4);
    return;
  }
  e->flags = get16(in);
  e->reserved = get16(in + 2);
  e->arrayDef = get32(in + 4);
  e->name = get32(in + 8);
  e->value.value = get32(in + 12);
  e->value.style = get16(in + 16);
  e->value.type = get16(in + 18);
}

// Makes room for index in the entry array, one growth step at a time.
bool grow_to(ob_this* context, OB_LOOKUP_TABLE* t, std::uint32_t index) {
  // A step of zero counts as one, so that a growth always adds at least one entry.
  const std::uint32_t step = t->growStep ? t->growStep : 1;
  while (index >= t->allocated) {
    const std::uint32_t count = t->allocated + step;
    // The stored size is 16-bit: a table takes at most 3,276 entries.
    const std::uint32_t limited = count > OB_LOOKUP_MAX_ENTRIES ? OB_LOOKUP_MAX_ENTRIES : count;
    if (limited <= index) return false;
    const auto bytes = static_cast<std::uint32_t>(limited * sizeof(OB_LOOKUP_ENTRY));
    // The array may move here, so a pointer or reference to an entry must not be kept across a
    // declaration. The table's fields change only after the allocation has succeeded.
    void* grown = t->entries ? ob_pool_realloc(context, t->entries, bytes, t->subPool)
                             : ob_pool_alloc(context, bytes, t->subPool);
    if (!grown) return false;
    t->entries = static_cast<OB_LOOKUP_ENTRY*>(grown);
    // The new tail is zeroed so that its entries lack OB_STYLE_INUSE, the bit
    // ob_lookup_declare_index tests to tell a fresh entry from a declared one.
    std::memset(t->entries + t->allocated, 0, (limited - t->allocated) * sizeof(OB_LOOKUP_ENTRY));
    t->allocated = limited;
    t->allocatedBytes = static_cast<std::uint16_t>(limited * OB_LOOKUP_ENTRY_SIZE);
    table_changed(t);
  }
  return true;
}

// Declares through the symbol table and makes the entry; a node the entry
// array cannot take is taken back.
std::uint16_t declare(ob_this* context, OB_LOOKUP_TABLE* t, const char16_t* name, std::int32_t* status, bool dup) {
  if (!t || !t->symtab) {
    set_status(status, OB_SYM_ABSENT);
    return OB_NO_INDEX;
  }
  // The count tells a new node from one that was already there, since ob_sym_declare may return an
  // existing node.
  const std::uint32_t namesBefore = t->symtab->names;
  OB_SYM_NODE* node = dup ? ob_dup_sym_declare(context, t->symtab, name, status)
                          : ob_sym_declare(context, t->symtab, name, status);
  if (!node) return OB_NO_INDEX;
  const std::uint16_t index = ob_lookup_declare_index(context, t, node);
  if (index == OB_NO_INDEX) {
    // Only a node made by this call is undone. If names was 7, the new node took index 7 and the
    // count went to 8; taking the node out and restoring 7 lets the next declaration use index 7
    // again. An existing node stays.
    if (t->symtab->names != namesBefore) {
      remove_node(context, t->symtab, node);
      t->symtab->names = namesBefore;
    }
    // The symbol step has already reported OB_SYM_OK, so that status has to be replaced.
    set_status(status, OB_SYM_REFUSED);
  }
  return index;
}

// Makes sure a block has its symbol table; false when it cannot be built.
bool ensure_symtab(ob_this* context, OB_LOOKSYM* block) {
  if (block->symtab) return true;
  if (!block->lookup || !block->pool) return false;
  block->symtab = ob_build_symtab(context, block->buckets, block->lookup, block->pool, block->lookup->subPool);
  table_changed(block->lookup);
  return block->symtab != nullptr;
}

// Names the block being worked on in the context for the length of one call, and clears it on
// every way out, early returns included. The destructor writes null, not the previous block, so an
// inner scope would leave the outer one without its block.
struct CurrentBlock {
  CurrentBlock(ob_this* context, OB_LOOKSYM* block) : context_(context) { context_->currentLookSym = block; }
  ~CurrentBlock() { context_->currentLookSym = nullptr; }
  ob_this* context_;
};

// A new empty table (no entry block).
OB_LOOKUP_TABLE* new_lookup(ob_this* context, std::uint32_t growStep, OB_CONPOOL* pool, OB_SYMTAB* symtab,
                            kvstg_pool* subPool) {
  auto* t = static_cast<OB_LOOKUP_TABLE*>(entry_alloc(context, sizeof(OB_LOOKUP_TABLE), subPool));
  if (!t) return nullptr;
  t->changes = new_table_changes();
  ob_lookup_reset(t, growStep, pool, symtab, subPool);
  return t;
}

// ob_lookup_read's work; Traced says whether the table it makes is traced
// as ob_init_lookup's.
template <bool Traced>
OB_LOOKUP_TABLE* read_lookup(ob_this* context, std::uint32_t growStep, kvstg_pool* subPool) {
  std::uint16_t size = 0;
  if (!entry_u16(context, &size, OB_IOSRC_SYMTAB)) return nullptr;
  // The size is checked against the remaining input before anything is allocated, so a size larger
  // than the input is refused without making a table.
  if (size > entry_left(context)) return nullptr;
  // Bytes that do not fill a whole entry are dropped, though they are still taken from the input:
  // a size of 45 gives 2 entries and passes over 5 bytes.
  const std::uint32_t count = size / OB_LOOKUP_ENTRY_SIZE;
  OB_LOOKUP_TABLE* t = Traced ? ob_init_lookup(context, growStep, nullptr, nullptr, subPool)
                              : new_lookup(context, growStep, nullptr, nullptr, subPool);
  if (!t) return nullptr;
  const std::uint8_t* in = entry_take(context, size, OB_IOSRC_SYMTAB);
  if (count) {
    t->entries = static_cast<OB_LOOKUP_ENTRY*>(entry_alloc(context, count * sizeof(OB_LOOKUP_ENTRY), subPool));
    if (!t->entries) {
      ob_del_lookup(context, t);
      return nullptr;
    }
    for (std::uint32_t i = 0; i < count; ++i) decode_entry(in + i * OB_LOOKUP_ENTRY_SIZE, &t->entries[i]);
  }
  // The array is exactly as long as its content, so the first new name declared after a read has
  // to grow it.
  t->allocated = t->highWater = count;
  t->allocatedBytes = static_cast<std::uint16_t>(count * OB_LOOKUP_ENTRY_SIZE);
  return t;
}

}  // namespace

std::uint64_t new_table_changes() {
  // Each thread takes its serials from the process's counter a block at a
  // time: a group read makes a table for every lookup-symbol block it reads,
  // and a locked step of the shared counter for each was a twentieth of the
  // read. Serials stay unique across threads; a thread that ends leaves the
  // rest of its block unused.
  constexpr std::uint64_t kBlock = 256;
  static std::atomic<std::uint64_t> serial{1};
  thread_local std::uint64_t next = 0;
  thread_local std::uint64_t last = 0;
  // Both are zero when a thread starts, so its first call fetches a block. The first block in the
  // process covers serials 1 to 256 and the next starts at 257. Relaxed order is enough because
  // only the uniqueness of the number matters.
  if (next == last) {
    next = serial.fetch_add(kBlock, std::memory_order_relaxed);
    last = next + kBlock;
  }
  // The serial goes above the low 32 bits, which start at zero: serial 1 gives 0x100000000.
  return next++ << 32;
}

// The index has to lie below both counts before the array is touched. The in-use bit is not looked
// at, so a released entry still gives its name.
const char16_t* lookup_name(const OB_LOOKUP_TABLE* table, std::uint16_t index) {
  if (!table || !table->entries || index >= table->highWater || index >= table->allocated) return nullptr;
  return conpool_text(table->pool, table->entries[index].name);
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

// ---- Symbol tables ---------------------------------------------------------------

void* ob_looksym_keyfunc(void* node, void* pool) {
  // The hash calls this for a node's key, with the pool that ob_init_symtab handed over as the
  // extra argument. The fallback keeps the key from being null when the offset has no text in the
  // pool.
  auto* n = static_cast<OB_SYM_NODE*>(node);
  const char16_t* text = conpool_text(static_cast<OB_CONPOOL*>(pool), n->nameOffset);
  return const_cast<char16_t*>(text ? text : u"");
}

OB_SYMTAB* ob_init_symtab(ob_this* context, std::uint32_t buckets, OB_CONPOOL* pool, kvstg_pool* subPool) {
  OB_ENTER(context, kTraceTables, u"ob_init_symtab");
  auto* t = static_cast<OB_SYMTAB*>(kvstg_alc(context->storage, sizeof(OB_SYMTAB), subPool));
  if (!t) return nullptr;
  std::memset(t, 0, sizeof *t);
  // The hash gets at least one bucket, while the buckets field keeps the number asked for. The
  // pool is passed along for the key function, so it must outlive this table.
  t->hash = shhash_new_arg(buckets ? buckets : 1, ob_looksym_keyfunc, 0, 0, context->storage, subPool, pool);
  if (!t->hash) {
    kvstg_fee(context->storage, t);
    return nullptr;
  }
  t->buckets = buckets;
  t->pool = pool;
  t->subPool = subPool;
  return t;
}

void ob_del_symtab(ob_this* context, OB_SYMTAB* t) {
  OB_ENTER(context, kTraceTables, u"ob_del_symtab");
  if (!t) return;
  // The nodes go first, because the hash is the only way to reach them. The pool is not freed: the
  // table only refers to it.
  for (void* e = shhash_get_first(t->hash); e; e = shhash_get_next(t->hash)) kvstg_fee(context->storage, e);
  shhash_delete(t->hash);
  kvstg_fee(context->storage, t);
}

// Returns the existing node of that name or adds a new one, so repeated declarations share an
// index. Under strictDeclaration an existing name is refused with OB_SYM_EXISTS instead. The null
// checks can come second because find_node gives null for a null table or name.
OB_SYM_NODE* ob_sym_declare(ob_this* context, OB_SYMTAB* t, const char16_t* name, std::int32_t* status) {
  OB_ENTER(context, kTraceTables, u"ob_sym_declare");
  if (OB_SYM_NODE* found = find_node(t, name, [](OB_SYM_NODE*) { return true; })) {
    if (context->strictDeclaration) {
      set_status(status, OB_SYM_EXISTS);
      return nullptr;
    }
    set_status(status, OB_SYM_OK);
    return found;
  }
  if (!t || !name) {
    set_status(status, OB_SYM_REFUSED);
    return nullptr;
  }
  return add_name(context, t, name, status);
}

// Adds a node without looking for the name first, so one name can have several nodes, each with
// its own index. ob_sym_reference and ob_sym_next_reference then step through them.
OB_SYM_NODE* ob_dup_sym_declare(ob_this* context, OB_SYMTAB* t, const char16_t* name, std::int32_t* status) {
  OB_ENTER(context, kTraceTables, u"ob_dup_sym_declare");
  if (!t || !name) {
    set_status(status, OB_SYM_REFUSED);
    return nullptr;
  }
  return add_name(context, t, name, status);
}

std::uint16_t ob_sym_reference(ob_this* context, OB_SYMTAB* t, const char16_t* name) {
  OB_ENTER(context, kTraceTables, u"ob_sym_reference");
  // The first of several nodes of one name is the one declared first.
  OB_SYM_NODE* best = nullptr;
  // The walk goes through all nodes of the name, because their order in the bucket need not be the
  // order of declaration. For a name declared at 2, 5 and 9 this returns 2, and
  // ob_sym_next_reference then gives 5, 9 and OB_NO_INDEX. A failed search stores a null position.
  find_node(t, name, [&](OB_SYM_NODE* n) {
    if (!best || n->index < best->index) best = n;
    return false;
  });
  // The tables of a group that every session shares are searched from many
  // threads at once: the position is stored as one word.
  if (!keeps_position(context) && t) __atomic_store_n(&t->position, best, __ATOMIC_RELAXED);
  return best ? best->index : OB_NO_INDEX;
}

std::uint16_t ob_sym_next_reference(ob_this* context, OB_SYMTAB* t, const char16_t* name) {
  OB_ENTER(context, kTraceTables, u"ob_sym_next_reference");
  if (!t || !t->position) return OB_NO_INDEX;
  // The search goes on by index: it takes the lowest one of that name above the current position.
  // The name is not compared with that of the node at the position, so callers pass the one they
  // began with.
  const std::uint16_t after = t->position->index;
  OB_SYM_NODE* next = nullptr;
  find_node(t, name, [&](OB_SYM_NODE* n) {
    if (n->index > after && (!next || n->index < next->index)) next = n;
    return false;
  });
  // After the last match the position is null, and further calls return OB_NO_INDEX until a new
  // ob_sym_reference sets it.
  t->position = next;
  return next ? next->index : OB_NO_INDEX;
}

// Removes the earliest declared node of the name and leaves its later duplicates. The names count
// is not lowered, so the index is not handed out again.
void ob_sym_delete(ob_this* context, OB_SYMTAB* t, const char16_t* name) {
  OB_ENTER(context, kTraceTables, u"ob_sym_delete");
  OB_SYM_NODE* first = nullptr;
  find_node(t, name, [&](OB_SYM_NODE* n) {
    if (!first || n->index < first->index) first = n;
    return false;
  });
  if (first) remove_node(context, t, first);
}

// Name and index must both match, which picks out one node among duplicates.
void ob_sym_delete_dup(ob_this* context, OB_SYMTAB* t, const char16_t* name, std::uint16_t index) {
  OB_ENTER(context, kTraceTables, u"ob_sym_delete_dup");
  if (OB_SYM_NODE* n = find_node(t, name, [&](OB_SYM_NODE* x) { return x->index == index; })) {
    remove_node(context, t, n);
  }
}

// Removes the node that the last search stopped at. remove_node also clears the position, so a
// second call does nothing until another search has found something.
void ob_sym_delete_current(ob_this* context, OB_SYMTAB* t) {
  OB_ENTER(context, kTraceTables, u"ob_sym_delete_current");
  if (t && t->position) remove_node(context, t, t->position);
}

OB_SYM_NODE* ob_sym_rename(ob_this* context, OB_SYMTAB* t, const char16_t* oldName, const char16_t* newName,
                           std::int32_t* status) {
  OB_ENTER(context, kTraceTables, u"ob_sym_rename");
  OB_SYM_NODE* n = find_node(t, oldName, [](OB_SYM_NODE*) { return true; });
  if (!n) {
    set_status(status, OB_SYM_ABSENT);
    return nullptr;
  }
  // The new text goes into the pool while the node is still in the hash, so a refusal at this
  // point leaves the old name working.
  const std::uint32_t offset = newName ? conpool_add_text(context, t->pool, newName) : OB_CONST_FAILED;
  if (offset == OB_CONST_FAILED) {
    set_status(status, OB_SYM_REFUSED);
    return nullptr;
  }
  // Out under the old name, in under the new one.
  for (void* e = shhash_search(t->hash, oldName); e; e = shhash_searchNext(t->hash, oldName)) {
    if (e == n) {
      shhash_remove(t->hash);
      break;
    }
  }
  n->nameOffset = offset;
  // The node is in no bucket by now, so when the insert fails it is freed, and a position that
  // points at it is cleared.
  if (shhash_insert(t->hash, n) != 1) {
    if (t->position == n) t->position = nullptr;
    kvstg_fee(context->storage, n);
    set_status(status, OB_SYM_REFUSED);
    return nullptr;
  }
  set_status(status, OB_SYM_OK);
  return n;
}

// For callers that choose the index themselves. The names count is left alone, so they must keep
// it above the indexes they use.
OB_SYM_NODE* ob_symtab_add_node(ob_this* context, OB_SYMTAB* t, std::uint32_t nameOffset, std::uint16_t index) {
  OB_ENTER(context, kTraceTables, u"ob_symtab_add_node");
  if (!t) return nullptr;
  return new_node(context, t, nameOffset, index);
}

// ---- Lookup tables ---------------------------------------------------------------

OB_LOOKUP_TABLE* ob_init_lookup(ob_this* context, std::uint32_t growStep, OB_CONPOOL* pool, OB_SYMTAB* symtab,
                                kvstg_pool* subPool) {
  OB_ENTER(context, kTraceTables, u"ob_init_lookup");
  return new_lookup(context, growStep, pool, symtab, subPool);
}

// Frees the entries and the table but not the pool or the symbol table, which other tables may
// share, as those made by ob_lookup_copy do.
void ob_del_lookup(ob_this* context, OB_LOOKUP_TABLE* t) {
  OB_ENTER(context, kTraceTables, u"ob_del_lookup");
  if (!t) return;
  if (t->entries) kvstg_fee(context->storage, t->entries);
  kvstg_fee(context->storage, t);
}

std::uint16_t ob_lookup_declare(ob_this* context, OB_LOOKUP_TABLE* t, const char16_t* name, std::int32_t* status) {
  OB_ENTER(context, kTraceTables, u"ob_lookup_declare");
  return declare(context, t, name, status, false);
}

std::uint16_t ob_dup_lookup_declare(ob_this* context, OB_LOOKUP_TABLE* t, const char16_t* name,
                                    std::int32_t* status) {
  OB_ENTER(context, kTraceTables, u"ob_dup_lookup_declare");
  return declare(context, t, name, status, true);
}

// Makes the entry at the node's own index, so that an index found through the symbol table leads
// straight to its entry.
std::uint16_t ob_lookup_declare_index(ob_this* context, OB_LOOKUP_TABLE* t, OB_SYM_NODE* node) {
  OB_ENTER(context, kTraceTables, u"ob_lookup_declare_index");
  if (!t || !node || node->index >= OB_LOOKUP_MAX_ENTRIES) return OB_NO_INDEX;
  // Instances that point back at entries would move with a grown array; the
  // compile sessions that keep such back references are not part of this
  // runtime, so the array is simply grown.
  if (!grow_to(context, t, node->index)) return OB_NO_INDEX;
  table_changed(t);
  // highWater is one more than the highest index declared: index 6 raises it to 7, and a lower
  // index later leaves it there.
  if (t->highWater < static_cast<std::uint32_t>(node->index) + 1) t->highWater = node->index + 1u;
  OB_LOOKUP_ENTRY& e = t->entries[node->index];
  // Declaring an existing name again ends here, with the entry's name, value and type untouched.
  if (e.value.style & OB_STYLE_INUSE) return node->index;
  e.name = node->nameOffset;
  e.arrayDef = 0xFFFF;
  // The whole style is overwritten, so nothing is left of the style a released entry had.
  e.value.style = OB_STYLE_INUSE;
  e.value.type = OB_NO_CLASS;
  return node->index;
}

// Clears only the in-use bit; the name, value and slot stay, so no other index shifts. The
// returned pointer leads into the entry array and is good only until that array grows or is freed.
std::uint16_t* ob_lookup_release_entry(OB_LOOKUP_TABLE* t, std::uint16_t index) {
  OB_LOOKUP_ENTRY* e = lookup_entry(t, index);
  if (!e) return nullptr;
  table_changed(t);
  e->value.style = static_cast<std::uint16_t>(e->value.style & ~OB_STYLE_INUSE);
  return &e->value.style;
}

std::int32_t ob_lookup_rename(ob_this* context, OB_LOOKUP_TABLE* t, const char16_t* oldName,
                              const char16_t* newName) {
  OB_ENTER(context, kTraceTables, u"ob_lookup_rename");
  if (!t || !t->symtab) return OB_SYM_ABSENT;
  std::int32_t status = OB_SYM_OK;
  OB_SYM_NODE* n = ob_sym_rename(context, t->symtab, oldName, newName, &status);
  if (n && status == OB_SYM_OK) {
    table_changed(t);
    // The index stays the same, but the entry keeps its own copy of the name offset. Without this
    // update lookup_name would still give the old name.
    if (OB_LOOKUP_ENTRY* e = lookup_entry(t, n->index)) e->name = n->nameOffset;
  }
  return status;
}

// Copies the entries but shares the pool and the symbol table with the original, so a name
// declared through either table shows up in the symbol table of both.
OB_LOOKUP_TABLE* ob_lookup_copy(ob_this* context, OB_LOOKUP_TABLE* t, kvstg_pool* subPool) {
  OB_ENTER(context, kTraceTables, u"ob_lookup_copy");
  if (!t) return nullptr;
  OB_LOOKUP_TABLE* copy = ob_init_lookup(context, t->growStep, t->pool, t->symtab, subPool);
  if (!copy) return nullptr;
  // The smaller count is used because highWater alone does not prove that the array reaches that
  // far.
  const std::uint32_t n = t->highWater < t->allocated ? t->highWater : t->allocated;
  if (n) {
    copy->entries = static_cast<OB_LOOKUP_ENTRY*>(kvstg_alc(context->storage, n * sizeof(OB_LOOKUP_ENTRY), subPool));
    if (!copy->entries) {
      ob_del_lookup(context, copy);
      return nullptr;
    }
    // The value words are copied as they are, so whatever they refer to is then shared by both
    // tables.
    std::memcpy(copy->entries, t->entries, n * sizeof(OB_LOOKUP_ENTRY));
  }
  copy->allocated = copy->highWater = n;
  copy->allocatedBytes = static_cast<std::uint16_t>(n * OB_LOOKUP_ENTRY_SIZE);
  return copy;
}

std::uint32_t ob_lookup_write(ob_this* context, OB_LOOKUP_TABLE* t) {
  OB_ENTER(context, kTraceRecords, u"ob_lookup_write");
  const std::uint32_t n = t->highWater < t->allocated ? t->highWater : t->allocated;
  // The byte count is set to what is written and not to the room allocated: 3 entries give 60,
  // whatever the array could hold. The reader works out its entry count from this number.
  t->allocatedBytes = static_cast<std::uint16_t>(n * OB_LOOKUP_ENTRY_SIZE);
  table_changed(t);
  std::uint8_t size[2];
  put16(size, t->allocatedBytes);
  if (std::uint32_t rc = ob_write(context, size, 2)) return rc;
  // An empty table is stored as its two size bytes alone.
  if (!n) return OB_IO_OK;
  auto* out = static_cast<std::uint8_t*>(kvstg_alc(context->storage, n * OB_LOOKUP_ENTRY_SIZE, nullptr));
  if (!out) return OB_IO_WRITE;
  // The entries are encoded into one buffer so that they go out in a single write.
  for (std::uint32_t i = 0; i < n; ++i) encode_entry(out + i * OB_LOOKUP_ENTRY_SIZE, t->entries[i]);
  const std::uint32_t rc = ob_write(context, out, n * OB_LOOKUP_ENTRY_SIZE);
  kvstg_fee(context->storage, out);
  return rc;
}

OB_LOOKUP_TABLE* ob_lookup_read(ob_this* context, std::uint32_t growStep, kvstg_pool* subPool) {
  OB_ENTER(context, kTraceRecords, u"ob_lookup_read");
  return read_lookup<true>(context, growStep, subPool);
}

OB_SYMTAB* ob_build_symtab(ob_this* context, std::uint32_t buckets, OB_LOOKUP_TABLE* t, OB_CONPOOL* pool,
                           kvstg_pool* subPool) {
  OB_ENTER(context, kTraceRecords, u"ob_build_symtab");
  if (!t) return nullptr;
  table_changed(t);
  t->pool = pool;
  OB_SYMTAB* s = ob_init_symtab(context, buckets, pool, subPool);
  if (!s) return nullptr;
  // Counting from highWater makes the next declaration take the index after the last entry, even
  // when some entries below get no node.
  s->names = t->highWater;
  t->symtab = s;
  // In OB_MODE_MINIMAL a released entry gets no node and its name can't be found. In the other
  // modes it gets one like the rest.
  const bool inUseOnly = context->mode == OB_MODE_MINIMAL;
  for (std::uint32_t i = 0; i < t->highWater && i < t->allocated; ++i) {
    const OB_LOOKUP_ENTRY& e = t->entries[i];
    if (inUseOnly && !(e.value.style & OB_STYLE_INUSE)) continue;
    // A name that does not lie in the pool is never found.
    if (!conpool_text(pool, e.name)) continue;
    // The node takes the entry's position as its index, which keeps the two tables in step. One
    // failure discards the whole symbol table, so callers never see a half-filled one.
    if (!new_node(context, s, e.name, static_cast<std::uint16_t>(i))) {
      ob_del_symtab(context, s);
      t->symtab = nullptr;
      return nullptr;
    }
  }
  return s;
}

// ---- Lookup-symbol blocks ---------------------------------------------------------

std::int32_t ob_looksym_init(ob_this* context, OB_LOOKSYM* b, std::uint16_t buckets, std::uint16_t lookupGrowth,
                             std::uint16_t poolGrowth, kvstg_pool* subPool) {
  // The block's old pointers are overwritten unread, so a block in use has to go through
  // ob_looksym_free first.
  std::memset(b, 0, sizeof *b);
  b->buckets = buckets;
  b->lookupGrowth = lookupGrowth;
  b->poolGrowth = poolGrowth;
  b->pool = ob_init_conpool(context, poolGrowth, subPool);
  if (b->pool) b->symtab = ob_init_symtab(context, buckets, b->pool, subPool);
  if (b->symtab) b->lookup = ob_init_lookup(context, lookupGrowth, b->pool, b->symtab, subPool);
  // Each step runs only if the one before it succeeded, so a missing lookup table stands for a
  // failure at any of them. The parts already made are then freed.
  if (!b->lookup) {
    ob_looksym_free(context, b);
    return 0;
  }
  return 1;
}

void ob_looksym_free(ob_this* context, OB_LOOKSYM* b) {
  if (!b) return;
  // The pool goes last because the symbol table's keys lie in it. The pointers are then cleared,
  // so a second call does nothing, while the bucket and growth numbers stay for ob_looksym_reset.
  if (b->symtab) ob_del_symtab(context, b->symtab);
  if (b->lookup) ob_del_lookup(context, b->lookup);
  if (b->pool) ob_del_conpool(context, b->pool);
  b->symtab = nullptr;
  b->lookup = nullptr;
  b->pool = nullptr;
}

std::int32_t ob_looksym_reset(ob_this* context, OB_LOOKSYM* b) {
  // The storage pool is known only through the lookup table, so it has to be read before that
  // table is freed.
  kvstg_pool* subPool = b->lookup ? b->lookup->subPool : nullptr;
  ob_looksym_free(context, b);
  // The sizes are passed by value, so they survive the clearing of the block at the start of
  // ob_looksym_init.
  return ob_looksym_init(context, b, b->buckets, b->lookupGrowth, b->poolGrowth, subPool);
}

std::uint16_t ob_looksym_declare(ob_this* context, OB_LOOKSYM* b, const char16_t* name, std::int32_t* status) {
  CurrentBlock current(context, b);
  if (!ensure_symtab(context, b)) {
    set_status(status, OB_SYM_ABSENT);
    return OB_NO_INDEX;
  }
  return ob_lookup_declare(context, b->lookup, name, status);
}

std::uint16_t ob_looksym_dup_declare(ob_this* context, OB_LOOKSYM* b, const char16_t* name, std::int32_t* status) {
  CurrentBlock current(context, b);
  if (!ensure_symtab(context, b)) {
    set_status(status, OB_SYM_ABSENT);
    return OB_NO_INDEX;
  }
  return ob_dup_lookup_declare(context, b->lookup, name, status);
}

std::uint16_t ob_looksym_reference(ob_this* context, OB_LOOKSYM* b, const char16_t* name) {
  CurrentBlock current(context, b);
  if (!ensure_symtab(context, b)) return OB_NO_INDEX;
  return ob_sym_reference(context, b->symtab, name);
}

std::uint16_t ob_looksym_next_reference(ob_this* context, OB_LOOKSYM* b, const char16_t* name) {
  CurrentBlock current(context, b);
  // No symbol table is built here: a fresh one has no position, so there would be no search to
  // continue.
  if (!b->symtab) return OB_NO_INDEX;
  return ob_sym_next_reference(context, b->symtab, name);
}

std::int32_t ob_looksym_rename(ob_this* context, OB_LOOKSYM* b, const char16_t* oldName, const char16_t* newName) {
  CurrentBlock current(context, b);
  if (!ensure_symtab(context, b)) return OB_SYM_ABSENT;
  return ob_lookup_rename(context, b->lookup, oldName, newName);
}

std::uint16_t* ob_looksym_delete(ob_this* context, OB_LOOKSYM* b, std::uint16_t index) {
  CurrentBlock current(context, b);
  if (b->symtab) {
    if (const char16_t* name = lookup_name(b->lookup, index)) ob_sym_delete(context, b->symtab, name);
  }
  return ob_lookup_release_entry(b->lookup, index);
}

// Finds the node by name and index together. With one name at 2 and 5, index 5 takes out that node
// only, and a search for the name still finds 2. Without a symbol table just the entry is
// released.
std::uint16_t* ob_looksym_delete_entry(ob_this* context, OB_LOOKSYM* b, std::uint16_t index) {
  CurrentBlock current(context, b);
  if (b->symtab) {
    if (const char16_t* name = lookup_name(b->lookup, index)) ob_sym_delete_dup(context, b->symtab, name, index);
  }
  return ob_lookup_release_entry(b->lookup, index);
}

// The node comes from the last search and the entry from index, so index has to be the result of
// that same search, made in a mode that stores the position.
std::uint16_t* ob_looksym_delete_current(ob_this* context, OB_LOOKSYM* b, std::uint16_t index) {
  CurrentBlock current(context, b);
  if (b->symtab) ob_sym_delete_current(context, b->symtab);
  return ob_lookup_release_entry(b->lookup, index);
}

// Writes the six header bytes, then the pool, then the entries, the order in which ob_looksym_read
// takes them. The symbol table is not stored, since it can be rebuilt from the entries.
std::uint32_t ob_looksym_write(ob_this* context, OB_LOOKSYM* b) {
  std::uint8_t header[6];
  put16(header, b->lookupGrowth);
  put16(header + 2, b->poolGrowth);
  put16(header + 4, b->buckets);
  if (std::uint32_t rc = ob_write(context, header, sizeof header)) return rc;
  if (std::uint32_t rc = ob_const_write(context, b->pool)) return rc;
  return ob_lookup_write(context, b->lookup);
}

// Returns 0 on success and 1 on failure. After a failure the parts read so far stay in the block
// for the caller to free.
std::int32_t ob_looksym_read(ob_this* context, OB_LOOKSYM* b, kvstg_pool* subPool) {
  std::memset(b, 0, sizeof *b);
  const std::uint8_t* header = entry_take(context, 6, OB_IOSRC_SYMTAB);
  if (!header) return 1;
  b->lookupGrowth = get16(header);
  b->poolGrowth = get16(header + 2);
  b->buckets = get16(header + 4);
  // With tracing off the readers' trace scopes are skipped.
  const bool quiet = TraceScope::quiet(context);
  b->pool =
      quiet ? const_read_untraced(context, b->poolGrowth, subPool) : ob_const_read(context, b->poolGrowth, subPool, 1);
  if (!b->pool) return 1;
  b->lookup =
      quiet ? read_lookup<false>(context, b->lookupGrowth, subPool) : ob_lookup_read(context, b->lookupGrowth, subPool);
  if (!b->lookup) return 1;
  // The reader made the table without a pool, so its name offsets have no text until the block's
  // pool is attached here.
  b->lookup->pool = b->pool;
  table_changed(b->lookup);
  return 0;
}

void ob_looksym_free_values(ob_this* context, OB_LOOKSYM* b) {
  OB_LOOKUP_TABLE* t = b ? b->lookup : nullptr;
  if (!t) return;
  for (std::uint32_t i = 0; i < t->highWater && i < t->allocated; ++i) {
    OB_VALUE& v = t->entries[i].value;
    // The kind lies in bits 6 and 7 of the style. Entries of kind 1 and 2 are passed over, those
    // of kind 0 all go to the free call, and kind 3 has to pass the tests below.
    const std::uint16_t refKind = (v.style & OB_STYLE_REFKIND) >> 6;
    if (refKind == 1 || refKind == 2) continue;
    if (refKind == 3) {
      // This needs one of the type's top two bits and a storage field of 3, which is what style
      // bits 0x0C00 give. The other case needs a non-array of type 4, 5 or 20.
      const bool object = v.type & 0xC000 ? ((v.style & OB_STYLE_STORAGE) >> 10) == 3 : false;
      const bool wide = !(v.style & OB_STYLE_ARRAY) && (v.type == 4 || v.type == 5 || v.type == 20);
      if (!object && !wide) continue;
    }
    kvvm::ob::seams().ot_free_pool_value(context, &v);
  }
}

// ---- Declarations -----------------------------------------------------------------

std::uint16_t ob_var_declare(ob_this* context, OB_LOOKSYM* b, const char16_t* name, std::uint16_t type,
                             std::uint16_t flags, std::uint16_t style, std::int32_t* status) {
  OB_ENTER(context, kTraceDecl, u"ob_var_declare");
  std::int32_t s = OB_SYM_OK;
  const std::uint16_t index = ob_looksym_declare(context, b, name, &s);
  if (index == OB_NO_INDEX) {
    // The symbol layer's refusals as the declarations report them.
    if (s == OB_SYM_EXISTS) set_status(status, 2);
    if (s == OB_SYM_REFUSED) set_status(status, 1);
    return OB_NO_INDEX;
  }
  // The entry is looked up only after the declaration, which may have moved the array.
  OB_LOOKUP_ENTRY& e = b->lookup->entries[index];
  kvvm::ob::seams().ot_init_data_node(context, &e.value, type, style);
  e.flags = flags;
  set_status(status, 0);
  return index;
}

std::uint16_t ob_array_declare(ob_this* context, OB_LOOKSYM* b, const char16_t* name, std::uint16_t style,
                               std::uint16_t flags, std::uint16_t type, void* arrayDef, std::int32_t* status) {
  OB_ENTER(context, kTraceDecl, u"ob_array_declare");
  // Checked before the name is declared, so a missing definition adds no name to the block.
  if (!arrayDef) {
    set_status(status, 1);
    return OB_NO_INDEX;
  }
  std::int32_t s = OB_SYM_OK;
  const std::uint16_t index = ob_looksym_declare(context, b, name, &s);
  if (index == OB_NO_INDEX) {
    if (s == OB_SYM_EXISTS) set_status(status, 2);
    if (s == OB_SYM_REFUSED) set_status(status, 1);
    return OB_NO_INDEX;
  }
  auto* def = static_cast<std::uint8_t*>(arrayDef);
  // The low 14 bits of the first word are the number of dimensions. A word of 0x4002 means 2, and
  // the definition stored below is then 2 * 8 + 4 = 20 bytes long.
  const std::uint16_t dims = get16(def) & 0x3FFF;
  // This writes into the caller's own definition, which therefore must be writable. It has to
  // happen before the bytes are copied into the pool.
  put16(def + 2, static_cast<std::uint16_t>(style & ~OB_STYLE_ARRAY));
  const std::uint32_t offset =
      ob_add_const_data(context, b->pool, def, OB_CONST_ARRAY_DEF, 1, static_cast<std::uint32_t>(dims) * 8 + 4);
  if (offset == OB_CONST_FAILED) {
    set_status(status, 1);
    return OB_NO_INDEX;
  }
  OB_LOOKUP_ENTRY& e = b->lookup->entries[index];
  e.flags = flags;
  e.arrayDef = offset;
  e.value.value = 0;
  // Bit 0x1000 is cleared and both bits of 0x0C00 are set: a style of 0x1001 becomes 0x0C01.
  // ob_looksym_free_values reads those two bits as storage kind 3.
  e.value.style = static_cast<std::uint16_t>((style & ~0x1000u) | 0x0C00u);
  e.value.type = type;
  set_status(status, 0);
  return index;
}

std::uint16_t ob_var_reference(ob_this* context, OB_LOOKSYM* b, const char16_t* name, std::uint16_t* type,
                               std::uint16_t* style) {
  OB_ENTER(context, kTraceDecl, u"ob_var_reference");
  const std::uint16_t index = ob_looksym_reference(context, b, name);
  // Type and style are both optional and are written only when the entry exists, so callers have
  // to check the index before using them.
  if (OB_LOOKUP_ENTRY* e = lookup_entry(b->lookup, index)) {
    if (type) *type = e->value.type;
    if (style) *style = e->value.style;
  }
  return index;
}

}  // extern "C"
