// The data table's record in the binary form of a definition: the header
// of 304 bytes, 68 bytes per column slot, and its sub-records, written field
// by field in the writer's byte order and read back with every count and
// reference checked against its block.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "engine/binary/rpbinform.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/table/rpdatatable.h"

namespace {

constexpr std::uint32_t kHeaderSize = 304;
constexpr std::uint32_t kColumnSize = 68;
constexpr std::uint32_t kMaxColumnSlots = 1001;
constexpr std::uint32_t kFilterRecordSize = 42;
constexpr std::uint32_t kFilterExprOffset = 30;
constexpr char16_t kStoredProcedure[] = u"Stored Procedure";
constexpr std::uint32_t kStoredFlags = RP_TABLE_RETRIEVE_ASNEEDED | RP_TABLE_UPDATEKEYINPLACE;

// ---------------------------------------------------------------- writing

class Block {
 public:
  Block(std::uint32_t size, bool big) : bytes_(size, 0), big_(big) {}
  void u8(std::uint32_t at, std::uint8_t v) { bytes_[at] = v; }
  void u16(std::uint32_t at, std::uint16_t v) { put(at, v, 2); }
  void u32(std::uint32_t at, std::uint32_t v) { put(at, v, 4); }
  void u64(std::uint32_t at, std::uint64_t v) { put(at, v, 8); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }

 private:
  void put(std::uint32_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) {
      const int shift = big_ ? (width - 1 - i) * 8 : i * 8;
      bytes_[at + i] = static_cast<std::uint8_t>(v >> shift);
    }
  }
  std::vector<std::uint8_t> bytes_;
  bool big_;
};

struct Saver {
  RPBinWriter* w;
  bool big;
  bool ok = true;

  std::uint32_t put(const Block& b) {
    const std::uint32_t ref = w->PutBlock(b.data(), b.size());
    if (!ref) ok = false;
    return ref;
  }
  std::uint32_t text(const char16_t* s) {
    if (!s) return 0;
    const std::size_t n = std::char_traits<char16_t>::length(s);
    if ((n + 1) * 2 > 0x7FFFFFFF) {
      ok = false;
      return 0;
    }
    Block b(static_cast<std::uint32_t>((n + 1) * 2), big);
    for (std::size_t i = 0; i < n; ++i) b.u16(static_cast<std::uint32_t>(i * 2), s[i]);
    return put(b);
  }
  std::uint32_t expr(const RPAttrValue* node) { return node ? w->PutExpr(node) : 0; }

  // A counted list block: count at 0, entries of `entry` bytes from `first`,
  // each written by `write(block, offset, entry)`.
  template <typename Entry, typename Write>
  std::uint32_t list(std::uint16_t count, const Entry* entries, std::uint32_t first, std::uint32_t entry, Write write) {
    Block b(first + entry * count, big);
    b.u16(0, count);
    for (std::uint16_t i = 0; i < count; ++i) write(b, first + entry * i, entries[i]);
    return put(b);
  }

  std::uint32_t sort_keys(const RPSortKeys* k) {
    if (!k) return 0;
    return list(k->count, k->keys, 4, 8, [&](Block& b, std::uint32_t at, const RPSortKey& e) {
      b.u32(at, expr(e.expression));
      b.u8(at + 4, e.order);
    });
  }
  std::uint32_t variables(const RPBindVariableList* v) {
    if (!v) return 0;
    return list(v->count, v->entries, 4, 12, [&](Block& b, std::uint32_t at, const RPBindVariable& e) {
      b.u32(at, text(e.text));
      b.u32(at + 4, text(e.text2));
      b.u16(at + 8, e.argument);
    });
  }
  std::uint32_t arguments(const RPArgumentList* a) {
    if (!a) return 0;
    return list(a->count, a->entries, 4, 12, [&](Block& b, std::uint32_t at, const RPArgument& e) {
      b.u32(at, text(e.name));
      b.u32(at + 4, text(e.text));
      b.u16(at + 8, e.type);
      b.u16(at + 10, e.isList);
    });
  }
  std::uint32_t keys(const RPKeyList* k) {
    if (!k) return 0;
    return list(k->count, k->columns, 2, 2, [](Block& b, std::uint32_t at, std::int16_t column) {
      b.u16(at, static_cast<std::uint16_t>(column));
    });
  }
  std::uint32_t service(const RPWebService* s) {
    if (!s) return 0;
    Block b(40, big);
    const char16_t* texts[] = {s->assembly, s->nameSpace, s->className, s->method, s->methodDefinition};
    for (int i = 0; i < 5; ++i) b.u32(4u * i, text(texts[i]));
    b.u32(24, text(s->structureName));
    b.u32(28, text(s->inputParms));
    b.u32(32, text(s->wsdl));
    b.u32(36, static_cast<std::uint32_t>(s->resultSetParm));
    return put(b);
  }
  std::uint32_t mapping(const RPArgMappingList* m) {
    if (!m) return 0;
    return list(m->count, m->entries, 4, 20, [&](Block& b, std::uint32_t at, const RPArgMapping& e) {
      b.u8(at, e.kind);
      b.u8(at + 1, e.direction);
      b.u16(at + 2, static_cast<std::uint16_t>(e.column));
      b.u16(at + 4, e.version);
      b.u32(at + 8, text(e.name));
      b.u32(at + 12, text(e.parameter));
      b.u32(at + 16, expr(e.expression));
    });
  }
  std::uint32_t methods(const RPMethodBlock* m) {
    if (!m) return 0;
    Block b(12, big);
    for (int op = 0; op < 3; ++op) {
      const RPMethod* r = m->method[op];
      if (!r) continue;
      Block rec(12, big);
      rec.u16(0, r->type);
      if (r->type == RP_METHOD_SP) rec.u32(4, text(r->procedure));
      if (r->type == RP_METHOD_WS) rec.u32(4, service(r->webService));
      rec.u32(8, mapping(r->arguments));
      b.u32(4u * op, put(rec));
    }
    return put(b);
  }
  std::uint32_t crosstab(const RPCrosstabData* d) {
    if (!d) return 0;
    return list(d->count, d->entries, 4, 4,
                [&](Block& b, std::uint32_t at, const char16_t* entry) { b.u32(at, text(entry)); });
  }
  std::uint32_t item(std::uint8_t type, const void* v) {
    if (!v) return 0;
    switch (type) {
      case RP_TYPE_CHAR:
      case RP_TYPE_TIMESTAMP: return text(static_cast<const char16_t*>(v));
      case RP_TYPE_NUMBER: {
        Block b(8, big);
        std::uint64_t bits;
        std::memcpy(&bits, v, 8);
        b.u64(0, bits);
        return put(b);
      }
      case RP_TYPE_DATETIME:
      case RP_TYPE_DATE:
      case RP_TYPE_TIME: {
        SHTime t;
        std::memcpy(&t, v, sizeof t);
        Block b(12, big);
        b.u32(0, static_cast<std::uint32_t>(t.microseconds));
        b.u16(4, static_cast<std::uint16_t>(t.year));
        b.u8(6, t.month);
        b.u8(7, t.day);
        b.u8(8, t.hour);
        b.u8(9, t.minute);
        b.u8(10, t.second);
        return put(b);
      }
      case RP_TYPE_DECIMAL: {
        SHDEC d;
        std::memcpy(&d, v, sizeof d);
        Block b(16, big);
        for (int i = 0; i < 3; ++i) b.u32(4u * i, d.mag[i]);
        b.u16(12, d.magHigh);
        b.u8(14, d.flags);
        b.u8(15, d.scale);
        return put(b);
      }
      case RP_TYPE_REAL:
      case RP_TYPE_LONG:
      case RP_TYPE_ULONG: {
        std::uint32_t bits;
        std::memcpy(&bits, v, 4);
        Block b(4, big);
        b.u32(0, bits);
        return put(b);
      }
      default: return 0;
    }
  }
};

// ---------------------------------------------------------------- reading

class Loader {
 public:
  Loader(RPBinReader* reader, RPInstance* instance)
      : r_(reader), inst_(instance), swapped_(reader->Swapped()) {}

  bool ok = true;

  // An object's bytes of at least `need` bytes; fails the load otherwise.
  const std::uint8_t* object(std::uint32_t ref, std::uint32_t need, std::uint32_t* size) {
    std::uint32_t n = 0;
    const std::uint8_t* p = ref ? r_->GetObject(ref, &n) : nullptr;
    if (!p || n < need) {
      ok = false;
      return nullptr;
    }
    if (size) *size = n;
    return p;
  }
  std::uint16_t u16(const std::uint8_t* p) const {
    return swapped_ ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
  }
  std::uint32_t u32(const std::uint8_t* p) const {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[swapped_ ? 3 - i : i]) << (8 * i);
    return v;
  }
  std::uint64_t u64(const std::uint8_t* p) const {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[swapped_ ? 7 - i : i]) << (8 * i);
    return v;
  }

  template <typename T>
  T* alloc(std::size_t count) {
    if (!ok || !count || count * sizeof(T) > 0x7FFFFFFF) {
      if (count) ok = false;
      return nullptr;
    }
    void* b = kvstg_alc(inst_->storage, static_cast<std::uint32_t>(count * sizeof(T)), inst_->pool);
    if (!b) {
      ok = false;
      return nullptr;
    }
    std::memset(b, 0, count * sizeof(T));
    blocks_.push_back(b);
    return static_cast<T*>(b);
  }

  // A text: UTF-16 units ending in a terminator inside the block. Resolved
  // once per reference.
  char16_t* text(std::uint32_t ref) {
    if (!ref || !ok) return nullptr;
    if (void* done = resolved(ref, kText)) return static_cast<char16_t*>(done);
    if (!ok) return nullptr;
    char16_t* s = copy_text(ref);
    return s ? static_cast<char16_t*>(remember(ref, s, kText)) : nullptr;
  }
  RPAttrValue* expr(std::uint32_t ref) {
    if (!ref || !ok) return nullptr;
    if (void* done = resolved(ref, kExpr)) return static_cast<RPAttrValue*>(done);
    if (!ok) return nullptr;
    RPAttrValue* node = r_->LoadExpr(ref);
    if (!node) {
      ok = false;
      return nullptr;
    }
    return static_cast<RPAttrValue*>(remember(ref, node, kExpr));
  }

  // A counted list block: count at 0, entries of `entry` bytes from `first`.
  const std::uint8_t* list(std::uint32_t ref, std::uint32_t first, std::uint32_t entry, std::uint16_t* count) {
    std::uint32_t n = 0;
    const std::uint8_t* p = object(ref, first, &n);
    if (!p) return nullptr;
    *count = u16(p);
    if (n < first + static_cast<std::uint64_t>(entry) * *count) {
      ok = false;
      return nullptr;
    }
    return p;
  }
  // A counted list record of type List whose `entries` member holds the
  // entries, each read by `read(entry, bytes)`.
  template <typename List, typename Entry, typename Read>
  List* list_of(std::uint32_t ref, std::uint32_t first, std::uint32_t entry, Entry* List::*entries, Read read) {
    if (!ref) return nullptr;
    std::uint16_t count = 0;
    const std::uint8_t* p = list(ref, first, entry, &count);
    auto* l = p ? alloc<List>(1) : nullptr;
    if (!l) return nullptr;
    l->*entries = count ? alloc<Entry>(count) : nullptr;
    for (std::uint16_t i = 0; ok && i < count; ++i) read((l->*entries)[i], p + first + entry * i);
    l->count = count;
    return l;
  }

  RPSortKeys* sort_keys(std::uint32_t ref) {
    return list_of(ref, 4, 8, &RPSortKeys::keys, [&](RPSortKey& k, const std::uint8_t* e) {
      k.expression = expr(u32(e));
      k.order = e[4];
    });
  }
  RPBindVariableList* variables(std::uint32_t ref, std::uint16_t arguments) {
    return list_of(ref, 4, 12, &RPBindVariableList::entries, [&](RPBindVariable& v, const std::uint8_t* e) {
      v.text = text(u32(e));
      v.text2 = text(u32(e + 4));
      v.argument = u16(e + 8);
      if (v.argument >= arguments) ok = false;  // names no argument
    });
  }
  RPArgumentList* arguments(std::uint32_t ref) {
    return list_of(ref, 4, 12, &RPArgumentList::entries, [&](RPArgument& a, const std::uint8_t* e) {
      a.name = text(u32(e));
      a.text = text(u32(e + 4));
      a.type = u16(e + 8);
      a.isList = u16(e + 10);
    });
  }
  RPKeyList* keys(std::uint32_t ref, std::uint16_t columns) {
    return list_of(ref, 2, 2, &RPKeyList::columns, [&](std::int16_t& column, const std::uint8_t* e) {
      column = static_cast<std::int16_t>(u16(e));
      if (column < 0 || column >= columns) ok = false;
    });
  }
  RPWebService* service(std::uint32_t ref) {
    if (!ref) return nullptr;
    const std::uint8_t* p = object(ref, 40, nullptr);
    auto* s = p ? alloc<RPWebService>(1) : nullptr;
    if (!s) return nullptr;
    char16_t** texts[] = {&s->assembly, &s->nameSpace, &s->className, &s->method, &s->methodDefinition};
    for (int i = 0; i < 5; ++i) *texts[i] = text(u32(p + 4 * i));
    s->structureName = text(u32(p + 24));
    s->inputParms = text(u32(p + 28));
    s->wsdl = text(u32(p + 32));
    s->resultSetParm = static_cast<std::int32_t>(u32(p + 36));
    return s;
  }
  RPArgMappingList* mapping(std::uint32_t ref, std::uint16_t columns) {
    return list_of(ref, 4, 20, &RPArgMappingList::entries, [&](RPArgMapping& a, const std::uint8_t* e) {
      a.kind = e[0];
      a.direction = e[1];
      a.column = static_cast<std::int16_t>(u16(e + 2));
      a.version = u16(e + 4);
      a.name = text(u32(e + 8));
      a.parameter = text(u32(e + 12));
      a.expression = expr(u32(e + 16));
      if (a.column < 0 || a.column >= columns) ok = false;
    });
  }
  RPMethodBlock* methods(std::uint32_t ref, std::uint16_t columns) {
    if (!ref) return nullptr;
    const std::uint8_t* p = object(ref, 12, nullptr);
    auto* m = p ? alloc<RPMethodBlock>(1) : nullptr;
    if (!m) return nullptr;
    for (int op = 0; ok && op < 3; ++op) {
      const std::uint32_t recRef = u32(p + 4 * op);
      if (!recRef) continue;
      const std::uint8_t* rec = object(recRef, 12, nullptr);
      RPMethod* r = rec ? alloc<RPMethod>(1) : nullptr;
      if (!r) break;
      r->type = u16(rec);
      if (r->type == RP_METHOD_SP) r->procedure = text(u32(rec + 4));
      if (r->type == RP_METHOD_WS) r->webService = service(u32(rec + 4));
      r->arguments = mapping(u32(rec + 8), columns);
      m->method[op] = r;
    }
    return m;
  }
  RPCrosstabData* crosstab(std::uint32_t ref) {
    return list_of(ref, 4, 4, &RPCrosstabData::entries,
                   [&](char16_t*& entry, const std::uint8_t* e) { entry = text(u32(e)); });
  }

  // An item of a stored row by its column type; null for blobs and codes
  // without a stored form.
  void* item(std::uint8_t type, std::uint32_t ref) {
    if (!ref) return nullptr;
    switch (type) {
      case RP_TYPE_CHAR:
      case RP_TYPE_TIMESTAMP: return copy_text(ref);
      case RP_TYPE_NUMBER: {
        const std::uint8_t* p = object(ref, 8, nullptr);
        auto* d = p ? alloc<double>(1) : nullptr;
        if (d) {
          const std::uint64_t bits = u64(p);
          std::memcpy(d, &bits, 8);
        }
        return d;
      }
      case RP_TYPE_DATETIME:
      case RP_TYPE_DATE:
      case RP_TYPE_TIME: {
        const std::uint8_t* p = object(ref, 11, nullptr);
        auto* t = p ? alloc<SHTime>(1) : nullptr;
        if (t) {
          t->microseconds = static_cast<std::int32_t>(u32(p));
          t->year = static_cast<std::int16_t>(u16(p + 4));
          t->month = p[6];
          t->day = p[7];
          t->hour = p[8];
          t->minute = p[9];
          t->second = p[10];
        }
        return t;
      }
      case RP_TYPE_DECIMAL: {
        const std::uint8_t* p = object(ref, 16, nullptr);
        auto* d = p ? alloc<SHDEC>(1) : nullptr;
        if (d) {
          for (int i = 0; i < 3; ++i) d->mag[i] = u32(p + 4 * i);
          d->magHigh = u16(p + 12);
          d->flags = p[14];
          d->scale = p[15];
          if (d->scale > 30) ok = false;
        }
        return d;
      }
      case RP_TYPE_REAL:
      case RP_TYPE_LONG:
      case RP_TYPE_ULONG: {
        const std::uint8_t* p = object(ref, 4, nullptr);
        auto* v = p ? alloc<std::uint32_t>(1) : nullptr;
        if (v) *v = u32(p);
        return v;
      }
      default: return nullptr;
    }
  }

  // On failure the blocks made here are given back. The expression trees
  // are not freed one by one: the reader hands out one node per stored
  // number, so a damaged record can name a node that lies inside another
  // tree (or that a record read before holds), and freeing each tree would
  // free such a node twice. They live in the load's storage, which goes
  // with the failed load.
  void rollback() {
    for (void* b : blocks_) kvstg_fee(inst_->storage, b);
    blocks_.clear();
  }
  void keep() { blocks_.clear(); }

 private:
  // A new copy of the text at `ref` (item texts belong to their row, so
  // each is its own copy).
  char16_t* copy_text(std::uint32_t ref) {
    std::uint32_t n = 0;
    const std::uint8_t* p = object(ref, 2, &n);
    if (!p) return nullptr;
    std::uint32_t units = n / 2, length = 0;
    while (length < units && u16(p + 2 * length)) ++length;
    if (length == units) {
      ok = false;  // no terminator
      return nullptr;
    }
    auto* s = alloc<char16_t>(length + 1);
    for (std::uint32_t i = 0; s && i < length; ++i) s[i] = u16(p + 2 * i);
    return s;
  }
  // A block made once is the same record at every reference; a reference
  // that asks for it as another kind (a text read as an expression) fails
  // the load.
  enum Kind : std::uint8_t { kText, kExpr };
  void* resolved(std::uint32_t ref, Kind kind) {
    auto it = done_.find(ref);
    if (it == done_.end()) return nullptr;
    if (it->second.kind != kind) {
      ok = false;
      return nullptr;
    }
    return it->second.made;
  }
  void* remember(std::uint32_t ref, void* p, Kind kind) {
    done_[ref] = {p, kind};
    return p;
  }

  RPBinReader* r_;
  RPInstance* inst_;
  bool swapped_;
  struct Made {
    void* made;
    Kind kind;
  };
  std::map<std::uint32_t, Made> done_;
  std::vector<void*> blocks_;
};

}  // namespace

std::uint32_t RPTable::SaveBinary(RPBinWriter* writer, RPDataTable* t, bool storeRows) {
  if (!writer || !t || !t->columns || t->columnCount < 1) return 0;
  Saver s{writer, writer->BigEndian()};
  const std::uint32_t c = t->columnCount;
  Block h(kHeaderSize + kColumnSize * c, s.big);
  const std::uint32_t record = s.put(h);  // entered first, filled below
  if (!record) return 0;

  h.u32(4, s.sort_keys(t->sortKeys));
  h.u32(8, s.variables(t->bindVariables));
  h.u32(12, s.arguments(t->arguments));
  h.u32(16, s.keys(t->keyColumns));
  h.u32(20, s.text(t->updateTable ? t->updateTable : t->methods ? kStoredProcedure : nullptr));
  h.u32(24, s.methods(t->methods));
  h.u16(44, static_cast<std::uint16_t>(t->storageMode));
  h.u32(56, static_cast<std::uint32_t>(t->emptiedWord));
  const RPAttrValue* filter = t->filterBuffer ? t->filterBuffer->filter : t->filter;
  if (filter) {
    Block f(kFilterRecordSize, s.big);
    f.u32(kFilterExprOffset, s.expr(filter));
    h.u32(256, s.put(f));
  }
  for (std::uint32_t i = 0; i < c; ++i) {
    const RPColumnInfo& col = t->columns[i];
    const std::uint32_t at = kHeaderSize + kColumnSize * i;
    h.u32(at + 8, writer->PutGob(col.object));
    h.u32(at + 12, s.text(col.name));
    h.u32(at + 16, s.text(col.dbName));
    h.u32(at + 20, s.text(col.dbAlias));
    // A computed column keeps its text when its expression is not made yet.
    h.u32(at + 24, col.computeExpr ? s.expr(col.computeExpr) : 0);
    h.u32(at + 28, s.text(col.initial));
    h.u32(at + 32, s.text(col.values));
    h.u32(at + 40, s.expr(col.validation));
    h.u32(at + 44, s.expr(col.validationMsg));
    h.u32(at + 52, static_cast<std::uint32_t>(col.id));
    h.u32(at + 56, static_cast<std::uint32_t>(col.itemLength));
    h.u16(at + 60, col.word16);
    h.u8(at + 62, col.type);
    h.u8(at + 63, col.decimals);
    h.u16(at + 64, static_cast<std::uint16_t>(col.flags1 | col.flags2 << 8));
  }
  if (t->sourceKind == RP_SOURCE_SQL || t->sourceKind == RP_SOURCE_PROCEDURE) h.u32(108, s.text(t->retrieveText));
  h.u32(144, s.text(t->language));
  if (t->sourceKind == RP_SOURCE_WEBSERVICE) h.u32(264, s.service(t->webService));
  h.u32(168, s.text(t->sortSequence));
  h.u32(172, s.text(t->oleClientClass));
  h.u32(176, s.text(t->oleClientName));
  h.u32(180, static_cast<std::uint32_t>(t->currentRow));
  h.u32(184, static_cast<std::uint32_t>(t->firstPageRow));
  h.u32(188, static_cast<std::uint32_t>(t->lastPageRow));
  h.u32(192, static_cast<std::uint32_t>(t->longestItem));
  h.u32(220, s.crosstab(t->crosstabData));
  const RPDataBuffer* primary = t->primaryBuffer;
  if (storeRows && primary && primary->rowCount > 0) {
    const std::uint32_t n = static_cast<std::uint32_t>(primary->rowCount);
    Block rows(4 * n, s.big);
    for (std::uint32_t i = 0; i < n; ++i) {
      Block row(4 * c, s.big);
      for (std::uint32_t col = 1; col < c; ++col) {
        const RPColumnInfo& info = t->columns[col];
        if (info.compute || info.type == RP_TYPE_BLOB || info.type == RP_TYPE_BLOB2) continue;
        void* v = const_cast<RPDataBuffer*>(primary)->GetItem(static_cast<std::int32_t>(i), static_cast<std::int32_t>(col));
        row.u32(4 * col, s.item(info.type, v));
        const_cast<RPDataBuffer*>(primary)->FreeItemCopy(static_cast<std::int32_t>(i), static_cast<std::int32_t>(col), v);
      }
      rows.u32(4 * i, s.put(row));
    }
    h.u32(200, n);
    h.u32(204, s.put(rows));
  }
  h.u16(224, t->rowSlotCount);
  h.u16(226, t->ownRowSlot);
  h.u16(228, static_cast<std::uint16_t>(t->currentColumn));
  h.u16(230, static_cast<std::uint16_t>(t->tabSequenced));
  h.u16(234, t->columnCount);
  h.u16(236, t->computedCount);
  h.u16(238, t->blobCount);
  h.u16(240, t->freeCount);
  h.u16(242, t->addedCount);
  h.u16(246, static_cast<std::uint16_t>(t->updateWhere));
  h.u32(248, t->flags & kStoredFlags);
  h.u8(292, t->sourceKind);
  writer->ReplaceBlock(record, h.data(), h.size());
  return s.ok ? record : 0;
}

RPDataTable* RPTable::LoadBinary(RPBinReader* reader, std::uint32_t reference, RPInstance* instance) {
  if (!reader || !reference || !instance) return nullptr;
  Loader l(reader, instance);
  std::uint32_t size = 0;
  const std::uint8_t* h = l.object(reference, kHeaderSize, &size);
  if (!h) return nullptr;
  const std::uint16_t c = l.u16(h + 234);
  if (c < 1 || c > kMaxColumnSlots || size != kHeaderSize + kColumnSize * c) return nullptr;

  auto* t = l.alloc<RPDataTable>(1);
  auto* columns = l.alloc<RPColumnInfo>(c);
  if (!t || !columns) {
    l.rollback();
    return nullptr;
  }
  t->columns = columns;
  t->columnCount = c;
  t->owner = instance;
  t->sourceKind = h[292];
  t->storageMode = static_cast<std::int16_t>(l.u16(h + 44));
  t->emptiedWord = static_cast<std::int32_t>(l.u32(h + 56));
  t->currentRow = static_cast<std::int32_t>(l.u32(h + 180));
  t->firstPageRow = static_cast<std::int32_t>(l.u32(h + 184));
  t->lastPageRow = static_cast<std::int32_t>(l.u32(h + 188));
  t->longestItem = static_cast<std::int32_t>(l.u32(h + 192));
  t->rowSlotCount = 1;
  t->ownRowSlot = l.u16(h + 226);
  t->currentColumn = static_cast<std::int16_t>(l.u16(h + 228));
  t->tabSequenced = static_cast<std::int16_t>(l.u16(h + 230));
  t->tabObjectCount = 0;
  t->computedCount = l.u16(h + 236);
  t->blobCount = l.u16(h + 238);
  t->freeCount = l.u16(h + 240);
  t->addedCount = l.u16(h + 242);
  t->updateWhere = static_cast<std::int16_t>(l.u16(h + 246));
  t->flags = l.u32(h + 248) & kStoredFlags;
  if (t->sourceKind < RP_SOURCE_NONE || t->sourceKind > RP_SOURCE_WEBSERVICE ||
      (t->storageMode != RP_STORAGE_MEMORY && t->storageMode != RP_STORAGE_DISK) || t->updateWhere > 2 ||
      t->computedCount >= c || t->blobCount >= c || t->freeCount >= c || t->addedCount < c)
    l.ok = false;

  t->updateTable = l.text(l.u32(h + 20));
  t->keyColumns = l.keys(l.u32(h + 16), c);
  t->methods = l.methods(l.u32(h + 24), c);
  t->sortKeys = l.sort_keys(l.u32(h + 4));
  t->arguments = l.arguments(l.u32(h + 12));
  t->bindVariables = l.variables(l.u32(h + 8), t->arguments ? t->arguments->count : 0);
  if (const std::uint32_t f = l.u32(h + 256)) {
    const std::uint8_t* fr = l.object(f, kFilterRecordSize, nullptr);
    if (fr) t->filter = l.expr(l.u32(fr + kFilterExprOffset));
  }
  for (std::uint16_t i = 0; l.ok && i < c; ++i) {
    const std::uint8_t* p = h + kHeaderSize + kColumnSize * i;
    RPColumnInfo& col = columns[i];
    col.name = l.text(l.u32(p + 12));
    col.dbName = l.text(l.u32(p + 16));
    col.dbAlias = l.text(l.u32(p + 20));
    col.computeExpr = l.expr(l.u32(p + 24));
    col.initial = l.text(l.u32(p + 28));
    col.values = l.text(l.u32(p + 32));
    col.validation = l.expr(l.u32(p + 40));
    col.validationMsg = l.expr(l.u32(p + 44));
    col.id = static_cast<std::int32_t>(l.u32(p + 52));
    col.itemLength = static_cast<std::int32_t>(l.u32(p + 56));
    col.word16 = l.u16(p + 60);
    col.type = p[62];
    col.decimals = p[63];
    const std::uint16_t flags = l.u16(p + 64);
    col.flags1 = static_cast<std::uint8_t>(flags);
    col.flags2 = static_cast<std::uint8_t>(flags >> 8);
    if (col.itemLength < 0 || col.decimals > 30) l.ok = false;
    // A computed column is known by its compute text: the expression's own.
    if (col.computeExpr) {
      const char16_t* source = col.computeExpr->text ? col.computeExpr->text : u"";
      const std::size_t n = std::char_traits<char16_t>::length(source);
      col.compute = l.alloc<char16_t>(n + 1);
      if (col.compute) std::char_traits<char16_t>::copy(col.compute, source, n + 1);
    }
  }
  if (t->sourceKind == RP_SOURCE_SQL || t->sourceKind == RP_SOURCE_PROCEDURE)
    t->retrieveText = l.text(l.u32(h + 108));
  if (t->sourceKind == RP_SOURCE_WEBSERVICE) t->webService = l.service(l.u32(h + 264));
  t->language = l.text(l.u32(h + 144));
  t->sortSequence = l.text(l.u32(h + 168));
  t->oleClientClass = l.text(l.u32(h + 172));
  t->oleClientName = l.text(l.u32(h + 176));
  t->crosstabData = l.crosstab(l.u32(h + 220));
  // Every stored marker of the retrieve text needs its variable.
  if (l.ok && t->retrieveText) {
    std::uint32_t markers = 0;
    for (const char16_t* q = t->retrieveText; *q; ++q) markers += *q == RP_BIND_MARKER;
    if (markers > (t->bindVariables ? t->bindVariables->count : 0)) l.ok = false;
  }
  if (!l.ok) {
    l.rollback();
    return nullptr;
  }
  l.keep();
  // The table becomes the instance's; a buffer that cannot be made stays
  // none and the caller frees the instance.
  instance->dataTable = t;
  rpCreateTableBuffers(instance, t);
  return t;
}

bool RPTable::LoadStoredRows(RPBinReader* reader, RPDataTable* t, std::uint32_t reference) {
  if (!reader || !t || !t->owner || !t->primaryBuffer) return false;
  RPInstance* instance = t->owner;
  Loader l(reader, instance);
  std::uint32_t size = 0;
  const std::uint8_t* h = l.object(reference, kHeaderSize, &size);
  if (!h || l.u16(h + 234) != t->columnCount) return false;
  const std::uint32_t n = l.u32(h + 200);
  const std::uint32_t rowsRef = l.u32(h + 204);
  if (!n) return true;
  std::uint32_t rowsSize = 0;
  const std::uint8_t* rows = l.object(rowsRef, 0, &rowsSize);
  if (!rows || n > rowsSize / 4 || n > 0x7FFFFFF) return false;
  const std::uint32_t c = t->columnCount;
  // Read every row first, so that a corrupt record stores nothing.
  std::vector<std::vector<void*>> items(n, std::vector<void*>(c, nullptr));
  for (std::uint32_t i = 0; l.ok && i < n; ++i) {
    std::uint32_t rowSize = 0;
    const std::uint8_t* row = l.object(l.u32(rows + 4 * i), 4 * c, &rowSize);
    for (std::uint32_t col = 1; row && l.ok && col < c; ++col) {
      const RPColumnInfo& info = t->columns[col];
      if (info.compute || info.computeExpr || info.type == RP_TYPE_BLOB || info.type == RP_TYPE_BLOB2) continue;
      items[i][col] = l.item(info.type, l.u32(row + 4 * col));
    }
  }
  if (!l.ok) {
    l.rollback();
    return false;
  }
  l.keep();
  RPDataBuffer* b = t->primaryBuffer;
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto index = static_cast<std::int32_t>(b->rowCount);
    bool stored = b->PutItem(index, 1, nullptr) == 1;
    for (std::uint32_t col = 1; stored && col < c; ++col) {
      if (items[i][col] && b->StoreItem(index, static_cast<std::int32_t>(col), items[i][col]) != 1) stored = false;
    }
    if (!stored) return false;
  }
  return true;
}
