// Object manager records: texts added with dedupe to a constant pool against
// an unordered_map from text to offset; the first look-up in a lookup table
// read from an entry (its symbol table built then) against building an
// unordered_map of the same names; a 50-class, 500-routine group read from
// its entry buffer against a memcpy of the same bytes, and against its floor
// (below, before BM_Group_Floor): the entry's records walked to find where
// each lies, and the bytes copied.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "tools/libbuilder/group.h"
#include "tools/libbuilder/records.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obloader.h"
#include "platform/file/scratch_drive.h"
#include "tools/libbuilder/library.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obsymtab.h"
#include "vm/objmgr/obtypedef.h"

namespace {

constexpr int kTexts = 100000;
constexpr int kDistinct = 20000;
constexpr int kNames = 3000;

std::u16string name_of(int i) {
  const std::string digits = "name_" + std::to_string(i);
  return std::u16string(digits.begin(), digits.end());
}

const std::vector<std::u16string>& texts() {
  static const std::vector<std::u16string> t = [] {
    std::vector<std::u16string> v;
    v.reserve(kTexts);
    for (int i = 0; i < kTexts; ++i) v.push_back(name_of((i * 7919) % kDistinct));
    return v;
  }();
  return t;
}

struct Session {
  Session() : storage(kvstg_begin(0)), context(ob_mgr_init(nullptr, storage)) {}
  ~Session() {
    ob_mgr_terminate(context);
    kvstg_end(storage);
  }
  kvstg_context* storage;
  ob_this* context;
};

void BM_Pool_AddWithDedupe(benchmark::State& state) {
  Session s;
  for (auto _ : state) {
    kvstg_pool* pool = kvstg_new_pool(s.storage);
    OB_CONPOOL* p = ob_init_conpool(s.context, 200, pool);
    std::uint32_t last = 0;
    for (const auto& t : texts()) {
      last = ob_add_const_data(s.context, p, t.c_str(), OB_CONST_TEXT, 1, static_cast<std::uint32_t>((t.size() + 1) * 2));
    }
    benchmark::DoNotOptimize(last);
    ob_del_conpool(s.context, p);
    kvstg_free_pool(s.storage, pool);
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_Pool_UnorderedMap(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<std::u16string, std::uint32_t> map;
    std::vector<char16_t> data(8, u' ');
    std::uint32_t last = 0;
    for (const auto& t : texts()) {
      auto [it, added] = map.try_emplace(t, static_cast<std::uint32_t>(data.size() * 2));
      if (added) data.insert(data.end(), t.c_str(), t.c_str() + t.size() + 1);
      last = it->second;
    }
    benchmark::DoNotOptimize(last);
  }
  state.SetItemsProcessed(state.iterations() * kTexts);
}

const kvbuild::Bytes& stored_block() {
  static const kvbuild::Bytes b = [] {
    kvbuild::LookSym model = kvbuild::class_member_block();
    for (int i = 0; i < kNames; ++i) model.declare(name_of(i));
    kvbuild::ByteWriter w;
    model.write(w);
    return w.take();
  }();
  return b;
}

void BM_Symtab_ReadAndFirstLookup(benchmark::State& state) {
  Session s;
  const kvbuild::Bytes& bytes = stored_block();
  void* buffer = kvstg_alc(s.storage, static_cast<std::uint32_t>(bytes.size()), nullptr);
  std::memcpy(buffer, bytes.data(), bytes.size());
  const std::u16string wanted = name_of(kNames / 2);
  for (auto _ : state) {
    s.context->entryBuffer = buffer;
    s.context->entryLength = static_cast<std::uint32_t>(bytes.size());
    s.context->entryCursor = 0;
    kvstg_pool* pool = kvstg_new_pool(s.storage);
    OB_LOOKSYM block{};
    ob_looksym_read(s.context, &block, pool);
    benchmark::DoNotOptimize(ob_looksym_reference(s.context, &block, wanted.c_str()));
    ob_looksym_free(s.context, &block);
    kvstg_free_pool(s.storage, pool);
  }
  s.context->entryBuffer = nullptr;
  kvstg_fee(s.storage, buffer);
  state.SetItemsProcessed(state.iterations() * kNames);
}

void BM_Symtab_UnorderedMapBuild(benchmark::State& state) {
  const kvbuild::Bytes& bytes = stored_block();
  const std::u16string wanted = name_of(kNames / 2);
  for (auto _ : state) {
    // The same bytes: pool data, then the entries with their name offsets.
    const std::uint8_t* p = bytes.data() + 6;
    const std::uint32_t d = kvbuild::get_u32(bytes, 6);
    const std::uint32_t m = kvbuild::get_u32(bytes, 10);
    std::vector<std::uint8_t> data(p + 8, p + 8 + d);
    const std::size_t entries = 6 + 8 + d + m;
    const std::uint16_t size = kvbuild::get_u16(bytes, entries);
    std::unordered_map<std::u16string, std::uint16_t> map;
    for (std::uint32_t i = 0; i < size / 20u; ++i) {
      const std::uint32_t name = kvbuild::get_u32(bytes, entries + 2 + i * 20 + 8);
      std::u16string text;
      for (std::size_t at = name; at + 1 < data.size() && (data[at] | data[at + 1]); at += 2) {
        text += static_cast<char16_t>(data[at] | (data[at + 1] << 8));
      }
      map.emplace(std::move(text), static_cast<std::uint16_t>(i));
    }
    benchmark::DoNotOptimize(map.find(wanted));
  }
  state.SetItemsProcessed(state.iterations() * kNames);
}

const kvbuild::Bytes& big_group() {
  static const kvbuild::Bytes b = [] {
    kvbuild::Group g;
    g.name = u"big";
    g.object_type = kvbuild::kObjUserObject;
    for (int i = 0; i < 50; ++i) {
      const std::string n = "c" + std::to_string(i);
      kvbuild::Class& c = g.add_class(std::u16string(n.begin(), n.end()), u"nonvisualobject");
      kvbuild::Field f;
      f.name = u"v";
      f.type = u"long";
      c.fields.push_back(f);
      for (int r = 0; r < 10; ++r) {
        const std::string rn = "r" + std::to_string(r);
        kvbuild::Routine rt;
        rt.name = std::u16string(rn.begin(), rn.end());
        rt.return_type = u"long";
        rt.args = {{u"a", u"long", 0, std::nullopt}};
        rt.assembly = ".line 1\nSM_PUSH_LOCAL_VAR local:a\nSM_STORE_RETURN_VAL 1\n.line 2\nSM_RETURN";
        c.routines.push_back(rt);
      }
    }
    std::string error;
    auto built = kvbuild::build_group(g, {}, &error);
    if (!built) std::fprintf(stderr, "group not built: %s\n", error.c_str());
    return built ? built->compiled : kvbuild::Bytes{};
  }();
  return b;
}

void BM_Group_Read(benchmark::State& state) {
  Session s;
  const kvbuild::Bytes& bytes = big_group();
  void* buffer = kvstg_alc(s.storage, static_cast<std::uint32_t>(bytes.size()), nullptr);
  std::memcpy(buffer, bytes.data(), bytes.size());
  for (auto _ : state) {
    s.context->entryBuffer = buffer;
    s.context->entryLength = static_cast<std::uint32_t>(bytes.size());
    s.context->entryCursor = 0;
    std::uint32_t result = 0;
    OB_GROUP_DATA* g = ob_group_read(s.context, &result, u"big.udo", u"x.kvd", 0xFFFF);
    if (!g) {
      state.SkipWithError("group not read");
      break;
    }
    state.PauseTiming();  // the read is measured, not the release of the group's pool
    ob_del_group_structure(s.context, g);
    state.ResumeTiming();
  }
  s.context->entryBuffer = nullptr;
  kvstg_fee(s.storage, buffer);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_Group_Memcpy(benchmark::State& state) {
  const kvbuild::Bytes& bytes = big_group();
  std::vector<std::uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

// ---- Group table and shared loader -------------------------------------------------

constexpr int kGroups = 100;

struct GroupLibrary {
  GroupLibrary() {
    std::string error;
    auto w = kvbuild::LibraryWriter::open(path, &error);
    for (int i = 0; w && i < kGroups; ++i) {
      kvbuild::Group g;
      const std::string n = "u" + std::to_string(i);
      g.name = std::u16string(n.begin(), n.end());
      g.object_type = kvbuild::kObjUserObject;
      g.add_class(g.name, u"nonvisualobject");
      auto b = kvbuild::build_group(g, {}, &error);
      if (b) w->write_group(*b);
      names.push_back(g.name + u".udo");
    }
  }
  kvp::testing::ScratchDrive drive{u'B'};
  std::u16string path = u"B:\\bench.kvd";
  std::vector<std::u16string> names;
};

GroupLibrary& group_library() {
  static GroupLibrary l;
  return l;
}

std::vector<std::uint16_t> load_all(ob_this* c) {
  std::vector<std::uint16_t> ids;
  for (const auto& n : group_library().names) {
    OB_GROUP_DATA* g = ob_loader_load_group(c, group_library().path.c_str(), n.c_str(), OB_LOCK_UNLOCKED, 0);
    ids.push_back(g ? g->groupId : OB_NO_GROUP);
  }
  return ids;
}

// Aligned to a cache line, so that its loop of look-ups (a few cycles each)
// lies in the lines the same way whatever code comes before it in the file:
// a placement that code added above it gave made the loop half again as
// slow, with the same instructions.
[[gnu::aligned(64)]] void BM_GroupData_FastPath(benchmark::State& state) {
  Session s;
  const char16_t* list[] = {group_library().path.c_str()};
  ob_set_liblist(s.context, list, 1, 0);
  const std::vector<std::uint16_t> ids = load_all(s.context);
  for (auto _ : state) {
    for (std::uint16_t id : ids) benchmark::DoNotOptimize(ob_group_data(s.context, id));
  }
  state.SetItemsProcessed(state.iterations() * kGroups);
}

void BM_GroupData_VectorIndex(benchmark::State& state) {
  struct Ref {
    void* data;
    std::uint32_t state;
  };
  struct Entry {
    Ref* ref;
  };
  std::vector<Ref> refs(kGroups, Ref{&refs, 3});
  std::vector<Entry> table(kGroups);
  for (int i = 0; i < kGroups; ++i) table[i].ref = &refs[i];
  std::vector<std::uint16_t> ids(kGroups);
  for (int i = 0; i < kGroups; ++i) ids[i] = static_cast<std::uint16_t>(i);
  for (auto _ : state) {
    for (std::uint16_t id : ids) {
      void* d = nullptr;
      if (id < table.size() && table[id].ref && table[id].ref->state != 1) d = table[id].ref->data;
      benchmark::DoNotOptimize(d);
    }
  }
  state.SetItemsProcessed(state.iterations() * kGroups);
}

// A second session of the same list binds the groups the first one read.
void BM_Loader_SecondSession(benchmark::State& state) {
  Session first;
  const char16_t* list[] = {group_library().path.c_str()};
  ob_set_liblist(first.context, list, 1, 0);
  load_all(first.context);
  for (auto _ : state) {
    ob_this* second = ob_mgr_init(nullptr, first.storage);
    ob_set_liblist(second, list, 1, 0);
    benchmark::DoNotOptimize(load_all(second));
    ob_mgr_terminate(second);
  }
  state.SetItemsProcessed(state.iterations() * kGroups);
}

// A session whose loader reads every group from the library.
void BM_Loader_ColdLoad(benchmark::State& state) {
  kvstg_context* storage = kvstg_begin(0);
  const char16_t* list[] = {group_library().path.c_str()};
  for (auto _ : state) {
    ob_this* c = ob_mgr_init(nullptr, storage);
    ob_set_liblist(c, list, 1, 0);
    benchmark::DoNotOptimize(load_all(c));
    ob_mgr_terminate(c);
  }
  kvstg_end(storage);
  state.SetItemsProcessed(state.iterations() * kGroups);
}

// The floor of a group read: the entry's records walked in their order, each
// record's size computed from the counts stored before it and checked
// against the entry's end, and the entry's bytes copied into a pool. The
// stored form has no offsets: where a record lies is known only once the
// counts of every record before it are read, so the walk is one chain of
// dependent reads through the entry (four for each routine: its code, its
// locals' pool, its locals' lookup table, its own pool), which a copy of the
// bytes as a whole does not make. The walk alone takes about four times the
// memcpy, so the read cannot come within three times it; its goal is against
// this floor instead: within twice it, for the records the read builds over
// the walk (tables, descriptors, pools and the routine entries). Returns
// where the walk ends, or null where a record runs past the entry's end.
[[gnu::flatten]] const std::uint8_t* walk_group(const std::uint8_t* p, const std::uint8_t* end) {
  auto get = [](const std::uint8_t* at) { return static_cast<std::uint32_t>(at[0] | (at[1] << 8)); };
  auto get32 = [&](const std::uint8_t* at) { return get(at) | (get(at + 2) << 16); };
  auto skip = [&](std::size_t n) {
    if (n > static_cast<std::size_t>(end - p)) return false;
    p += n;
    return true;
  };
  auto counted = [&](std::size_t width, std::size_t size) {
    return skip(width) && skip((width == 2 ? get(p - 2) : get32(p - 4)) * size);
  };
  auto conpool = [&] { return skip(8) && skip(std::size_t{get32(p - 8)} + get32(p - 4)); };
  auto looksym = [&] { return skip(6) && conpool() && counted(2, 1); };
  if (!(skip(8 + 16) && counted(2, 12) && conpool() && looksym() && skip(4))) return nullptr;
  const std::uint32_t slots = get(p - 4), defs = get(p - 2);
  if (!(conpool() && conpool() && looksym() && looksym())) return nullptr;
  if (slots == 0) return p;
  const std::uint8_t* slot = p;
  const std::uint8_t* def = p + slots * 16;
  if (!skip(slots * 16 + defs * 32)) return nullptr;
  for (std::uint32_t i = 0, d = 0; i < slots; ++i, slot += 16) {
    const std::uint32_t word = get(slot);
    if (!(word & OB_SLOT_DEFINED)) continue;
    if (((word >> 1) & 7) == OB_SLOT_ENUM && !skip(std::size_t{get(slot + 4)} * 8)) return nullptr;
    if (((word >> 1) & 7) != OB_SLOT_CLASS) continue;
    if (d++ >= defs || !skip(2)) return nullptr;
    const std::uint32_t n = get(p - 2);
    const std::uint8_t* record = p;
    if (!skip(n * 4)) return nullptr;
    for (std::uint32_t r = 0; r < n; ++r, record += 4) {
      if (get(record) != 1) continue;
      if (!skip(6)) return nullptr;
      const std::uint32_t code = get(p - 6), lines = get(p - 4);
      if (!(skip(code ? code + 4 * lines : 0) && looksym() && conpool())) return nullptr;
    }
    auto w = [def](int at) { return std::size_t{static_cast<std::uint32_t>(def[2 * at] | (def[2 * at + 1] << 8))}; };
    if (!(skip(w(OB_CDEF_N6) * 6 + w(OB_CDEF_N4) * 4) && looksym() && looksym() &&
          skip(w(OB_CDEF_N8) * 8 + w(OB_CDEF_N16) * 16 + w(OB_CDEF_PROTOS) * 48))) {
      return nullptr;
    }
    def += 32;
  }
  return p;
}

void BM_Group_Floor(benchmark::State& state) {
  const kvbuild::Bytes& bytes = big_group();
  std::vector<std::uint8_t> entry(bytes.begin(), bytes.end());
  std::vector<std::uint8_t> pool(bytes.size());
  for (auto _ : state) {
    if (walk_group(entry.data(), entry.data() + entry.size()) != entry.data() + entry.size()) {
      state.SkipWithError("the walk does not end at the entry's end");
      break;
    }
    std::memcpy(pool.data(), entry.data(), entry.size());
    benchmark::DoNotOptimize(pool.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

BENCHMARK(BM_GroupData_FastPath);
BENCHMARK(BM_GroupData_VectorIndex);
BENCHMARK(BM_Loader_SecondSession)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Loader_ColdLoad)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Pool_AddWithDedupe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pool_UnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Symtab_ReadAndFirstLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Symtab_UnorderedMapBuild)->Unit(benchmark::kMicrosecond);
// The group lines compare medians of repetitions run in one random order.
// A group read is some 8 us, and the release of its pool, untimed, and the
// pause around it took twice that again: left to choose, the library ran
// 87,000 of them a repetition, twelve seconds in all. A fixed count of a
// tenth of a second's reads bounds it; the memcpy and the floor run a tenth
// of a second a repetition, as many iterations as their figures need.
constexpr int kGroupReads = 12000;
BENCHMARK(BM_Group_Read)->Unit(benchmark::kMicrosecond)->Iterations(kGroupReads)->Repetitions(kvbench::kRepetitions);
BENCHMARK(BM_Group_Memcpy)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(kvbench::kShortMinTime)
    ->Repetitions(kvbench::kRepetitions);
BENCHMARK(BM_Group_Floor)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(kvbench::kShortMinTime)
    ->Repetitions(kvbench::kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  if (const auto p = reporter.pair("BM_Pool_AddWithDedupe", "BM_Pool_UnorderedMap")) {
    std::printf("\npool: %.2f ms per 10^5 texts, unordered_map %.2f ms, ratio %.2f (goal: same order, <= 10)\n",
                p.ours * 1e3, p.base * 1e3, p.ratio());
  }
  if (const auto p = reporter.pair("BM_Symtab_ReadAndFirstLookup", "BM_Symtab_UnorderedMapBuild")) {
    std::printf("symbol table: %.1f us to read and build on first look-up, unordered_map %.1f us, ratio %.2f "
                "(goal: same order, <= 10)\n",
                p.ours * 1e6, p.base * 1e6, p.ratio());
  }
  if (const auto p = reporter.pair("BM_Group_Read", "BM_Group_Memcpy")) {
    std::printf("group: %.1f us to read 50 classes and 500 routines, memcpy %.2f us, ratio %.1f (goal <= 3)\n",
                p.ours * 1e6, p.base * 1e6, p.ratio());
  }
  if (const auto p = reporter.pair("BM_GroupData_FastPath", "BM_GroupData_VectorIndex")) {
    std::printf("group data fast path: %.1f ns per look-up, vector index %.1f ns, ratio %.2f (goal <= 2)\n",
                p.ours * 1e9 / kGroups, p.base * 1e9 / kGroups, p.ratio());
  }
  if (const auto p = reporter.pair("BM_Loader_SecondSession", "BM_Loader_ColdLoad")) {
    std::printf("shared loader: second session %.1f us for %d groups, cold load %.1f us, %.1fx faster (goal >= 20)\n",
                p.ours * 1e6, kGroups, p.base * 1e6, p.base / p.ours);
  }
  reporter.ratio_line("pool / unordered_map", "BM_Pool_AddWithDedupe", "BM_Pool_UnorderedMap", 10);
  // Goal: reading the table checks each name as well as indexing it: within twice the
  // map's build.
  reporter.ratio_line("symbol table read / unordered_map build", "BM_Symtab_ReadAndFirstLookup", "BM_Symtab_UnorderedMapBuild", 2);
  reporter.ratio_line("group read / memcpy", "BM_Group_Read", "BM_Group_Memcpy", 3);
  reporter.ratio_line("group read / its floor: the records walked, the bytes copied", "BM_Group_Read",
                      "BM_Group_Floor", 2);
  reporter.ratio_line("group data fast path / vector index", "BM_GroupData_FastPath", "BM_GroupData_VectorIndex", 2);
  reporter.ratio_line("shared loader second session / cold load", "BM_Loader_SecondSession", "BM_Loader_ColdLoad", 0.05);
  return reporter.exit_code();
}
