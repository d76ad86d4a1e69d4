#include "vm/objmgr/obgroupio.h"

#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/memory/records.h"
#include "base/values/values.h"
#include "vm/objmgr/ob_corpus_testing.h"
#include "vm/objmgr/ob_log_testing.h"
#include "vm/objmgr/ob_records_testing.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obpcode.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obvalue.h"

namespace {

using kvbuild::Bytes;

class Groups : public obtest::RecordTest {
 protected:
  OB_GROUP_DATA* read(const Bytes& bytes, std::uint32_t* result) {
    feed(bytes);
    return ob_group_read(c_, result, u"g.udo", kLibrary, 0xFFFF);
  }
};

TEST_F(Groups, ReadThenWriteIsByteIdentical) {
  for (const auto& entry : obtest::corpus()) {
    std::uint32_t result = 99;
    OB_GROUP_DATA* g = read(entry.bytes, &result);
    ASSERT_NE(g, nullptr) << entry.name << " result " << result;
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(g->fullyLoaded, 1u);
    EXPECT_EQ(c_->entryCursor, entry.bytes.size()) << entry.name << ": the whole entry is read";
    const Bytes once = capture([&](ob_this* c) { return ob_group_write(c, g); });
    EXPECT_EQ(once, entry.bytes) << entry.name << "\nwritten:\n"
                                 << obtest::hex(once) << "\nread:\n" << obtest::hex(entry.bytes);
    EXPECT_EQ(capture([&](ob_this* c) { return ob_group_write(c, g); }), entry.bytes)
        << entry.name << ": a second write repeats the first";
    ob_del_group_structure(c_, g);
  }
}

TEST_F(Groups, RefusedHeadersAndKinds) {
  const Bytes good = obtest::built(obtest::one_class_model());
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    bool word;
    std::int32_t mode;
    std::uint32_t result;
  } cases[] = {
      {"older version", 0, 0x00030144, false, 5, 5},
      {"no format marker", 6, 0, true, 5, 14},
      {"kind 1 in mode 5", 20, 1 << 2, true, 5, 7},
      {"kind 1 in mode 3", 20, 1 << 2, true, 3, 0},
      {"kind 1 in mode 7", 20, 1 << 2, true, 7, 0},
  };
  for (const Case& k : cases) {
    Bytes b = good;
    if (k.word) {
      kvbuild::patch_word(b, k.offset, static_cast<std::uint16_t>(k.value));
    } else {
      kvbuild::patch_long(b, k.offset, k.value);
    }
    c_->mode = k.mode;
    std::uint32_t result = 99;
    OB_GROUP_DATA* g = read(b, &result);
    EXPECT_EQ(result, k.result) << k.what;
    EXPECT_EQ(g != nullptr, k.result == 0) << k.what;
    if (g) ob_del_group_structure(c_, g);
  }
}

TEST_F(Groups, ATruncatedEntryFailsAtEveryOffset) {
  const Bytes whole = obtest::built(obtest::window_model());
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    std::uint32_t result = 99;
    OB_GROUP_DATA* g = read(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), &result);
    ASSERT_EQ(g, nullptr) << "cut at " << cut;
    ASSERT_EQ(result, 2u) << "cut at " << cut;
  }
}

TEST_F(Groups, TypeSectionEdges) {
  // Slot count 0 with a class-definition count: the section ends after the
  // enumeration names.
  Bytes empty = kvbuild::testing::fixture("empty_function.hex");
  std::uint32_t result = 99;
  OB_GROUP_DATA* g = read(empty, &result);
  ASSERT_NE(g, nullptr);
  auto* s = static_cast<OB_TYPEDEF*>(g->typeSection);
  EXPECT_EQ(s->table->used, 0u);
  EXPECT_EQ(s->table->descriptors, nullptr);
  ob_del_group_structure(c_, g);

  // A class without fields, routines or prototypes still carries its
  // routine list and its two tables.
  kvbuild::Group bare;
  bare.name = u"b";
  bare.object_type = kvbuild::kObjUserObject;
  bare.add_class(u"b", u"nonvisualobject");
  const Bytes b = obtest::built(bare);
  g = read(b, &result);
  ASSERT_NE(g, nullptr) << result;
  s = static_cast<OB_TYPEDEF*>(g->typeSection);
  ASSERT_EQ(s->table->used, 1u);
  OB_TYPE_DESCRIPTOR& d = s->table->descriptors[0];
  ASSERT_NE(d.routines, nullptr);
  EXPECT_NE(d.routineNames.lookup, nullptr);
  EXPECT_NE(d.fields.lookup, nullptr);
  EXPECT_EQ(capture([&](ob_this* c) { return ob_group_write(c, g); }), b);
  ob_del_group_structure(c_, g);
}

TEST_F(Groups, DeclarationsOnlyInEveryLayout) {
  kvbuild::Group model = obtest::window_model();
  for (std::uint32_t version : {0x00010000u, 0x00030001u, 0x00030003u, 0x00030011u, 0x00030145u}) {
    std::string error;
    Bytes b = version == 0x00030145u ? obtest::built(model) : *kvbuild::build_declarations_only(model, version, &error);
    feed(b);
    std::uint32_t result = 99;
    OB_GROUP_DATA* g = ob_group_glbsym_read(c_, &result);
    ASSERT_NE(g, nullptr) << std::hex << version;
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(g->fullyLoaded, 0u);
    EXPECT_EQ(g->groupId, 0xFFFF);
    EXPECT_EQ(std::u16string(kvvm::ob::group_name(g)), u"w_main") << std::hex << version;
    EXPECT_NE(ob_glbsym_decl_search(c_, g, u"gs", OB_GLB_VARIABLE), nullptr) << std::hex << version;
    EXPECT_NE(ob_glbsym_decl_search(c_, g, u"w_child", OB_GLB_CLASS), nullptr) << std::hex << version;
    ob_del_group_structure(c_, g);
  }
  Bytes old = obtest::built(model);
  kvbuild::patch_long(old, 0, 0x0000FFFF);
  feed(old);
  std::uint32_t result = 99;
  EXPECT_EQ(ob_group_glbsym_read(c_, &result), nullptr);
  EXPECT_EQ(result, 5u);
}

// The declarations-only reader of every layout: cut anywhere it gives null
// and result 2; a damaged word anywhere is refused or read within the entry.
TEST_F(Groups, DeclarationsOnlyCutOrDamagedInEveryLayout) {
  kvbuild::Group model = obtest::window_model();
  for (std::uint32_t version : {0x00010000u, 0x00030001u, 0x00030003u, 0x00030011u, 0x00030145u}) {
    std::string error;
    const Bytes b =
        version == 0x00030145u ? obtest::built(model) : *kvbuild::build_declarations_only(model, version, &error);
    // Entries of the older layouts hold only declarations: every cut is short.
    // A current entry has its routines after them, so from some length on the
    // cut entry reads, and every longer one too.
    bool readOnce = false;
    for (std::size_t cut = 0; cut < b.size(); ++cut) {
      feed(Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cut)));
      std::uint32_t result = 99;
      OB_GROUP_DATA* g = ob_group_glbsym_read(c_, &result);
      if (g) {
        EXPECT_EQ(version, 0x00030145u) << std::hex << version << " cut at " << std::dec << cut;
        readOnce = true;
        ob_del_group_structure(c_, g);
      } else {
        EXPECT_FALSE(readOnce) << std::hex << version << " cut at " << std::dec << cut;
        EXPECT_EQ(result, 2u) << std::hex << version << " cut at " << std::dec << cut;
      }
    }
    for (std::size_t at = 0; at + 1 < b.size(); ++at) {
      Bytes d = b;
      kvbuild::patch_word(d, at, 0xFFFF);
      feed(d);
      std::uint32_t result = 99;
      if (OB_GROUP_DATA* g = ob_group_glbsym_read(c_, &result)) ob_del_group_structure(c_, g);
    }
  }
}

TEST_F(Groups, NewGroupStructure) {
  OB_GROUP_DATA* g = ob_create_group_structure(c_, u"fresh");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->version, 0x00030145u);
  EXPECT_EQ(g->groupId, 0xFFFF);
  EXPECT_EQ(g->nameWord, 16u) << "the first text after the blank";
  EXPECT_EQ(std::u16string(kvvm::ob::group_name(g)), u"fresh");
  auto* s = static_cast<OB_TYPEDEF*>(g->typeSection);
  EXPECT_EQ(s->table->slotCapacity, 0);
  const Bytes written = capture([&](ob_this* c) { return ob_group_write(c, g); });
  std::uint32_t result = 99;
  OB_GROUP_DATA* back = read(written, &result);
  ASSERT_NE(back, nullptr) << result;
  EXPECT_EQ(capture([&](ob_this* c) { return ob_group_write(c, back); }), written);
  ob_del_group_structure(c_, back);
  ob_del_group_structure(c_, g);
}

// The records a read makes are grown, changed and freed one by one later on.
// The counts of a group read: every byte of the entry under its source with
// trace class 29 on (the table is printed), none with it off.
TEST_F(Groups, AReadCountsItsBytesOnlyWithTheStatisticsClassOn) {
  const Bytes bytes = obtest::built(obtest::many_classes_model(3, 2));
  auto counted = [] {
    std::uint32_t total = 0;
    for (std::int32_t source = 0; source <= 11; ++source) {
      std::uint16_t count = 0;
      std::uint32_t n = 0;
      kvvm::ob::stats_row(source, &count, &n);
      total += n;
    }
    return total;
  };
  for (const bool on : {false, true}) {
    if (on) trace({29});
    kvvm::ob::stats_reset();
    std::uint32_t result = 99;
    OB_GROUP_DATA* g = read(bytes, &result);
    ASSERT_NE(g, nullptr) << result;
    std::uint16_t routines = 0;
    std::uint32_t routineBytes = 0;
    kvvm::ob::stats_row(OB_IOSRC_PCODE, &routines, &routineBytes);
    if (on) {
      EXPECT_EQ(counted(), bytes.size());
      EXPECT_EQ(routines, 3u * 6u) << "a head, code and lines for each of six routines";
      EXPECT_NE(trace_text().find("Reading Object Group: g.udo"), std::string::npos);
    } else {
      EXPECT_EQ(counted(), 0u);
    }
    EXPECT_EQ(c_->entryStats, -1) << "outside a group read each read decides";
    ob_del_group_structure(c_, g);
  }
}

// A read decides once whether a debug log exists: one registered before it
// is asked about every record it reads, and one registered later is not in
// the way of the next read.
TEST_F(Groups, ADebugLogRegisteredBeforeAReadIsAskedAboutItsRecords) {
  const Bytes bytes = obtest::built(obtest::many_classes_model(3, 2));
  std::uint32_t result = 99;
  OB_GROUP_DATA* g = read(bytes, &result);
  ASSERT_NE(g, nullptr) << result;
  ob_del_group_structure(c_, g);

  IKV_LogManager* manager = nullptr;
  ASSERT_EQ(GetGlobalLM(&manager), kvp::S_OK);
  ISH_String* name = nullptr;
  ASSERT_EQ(CreateString(kSystemDebugLogName, &name), kvp::S_OK);
  obtest::ClassLog log(kvvm::ob::kTraceRecords);
  ASSERT_EQ(manager->AddLog(name, &log), kvp::S_OK);
  g = read(bytes, &result);
  ASSERT_NE(g, nullptr) << result;
  ob_del_group_structure(c_, g);
  ASSERT_EQ(manager->RemoveLog(name), kvp::S_OK);
  name->Release();
  EXPECT_FALSE(kvvm::ob::debug_log_found()) << "the thread lets the log go";
  // Each routine's p-code, locals and pool: entering and leaving lines.
  EXPECT_GE(log.asked, 6 * 3 * 2);
  EXPECT_FALSE(c_->logQuiet);
}

TEST_F(Groups, ARecordsPartsAreGrownChangedAndFreedOneByOneAfterARead) {
  std::uint32_t result = 99;
  OB_GROUP_DATA* g = read(obtest::built(obtest::many_classes_model(5, 3)), &result);
  ASSERT_NE(g, nullptr) << result;
  auto routines_of_first_class = [](OB_GROUP_DATA* group) -> OB_ROUTLIST* {
    OB_TYPE_TABLE* t = static_cast<OB_TYPEDEF*>(group->typeSection)->table;
    for (std::uint32_t i = 0; i < t->used; ++i) {
      if (t->descriptors[i].classDef) return t->descriptors[i].routines;
    }
    return nullptr;
  };
  OB_ROUTLIST* l = routines_of_first_class(g);
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->inUse, 3u);

  // A routine's constant pool grows past what was read.
  std::vector<std::pair<std::uint32_t, std::u16string>> texts;
  for (int i = 0; i < 300; ++i) {
    const std::string n = "text_" + std::to_string(i);
    texts.emplace_back(0, std::u16string(n.begin(), n.end()));
    texts.back().first = kvvm::ob::conpool_add_text(c_, kvvm::ob::routine_at(l, 0)->pool, texts.back().second.c_str());
    ASSERT_NE(texts.back().first, OB_CONST_FAILED);
  }
  // The list grows by a routine; one routine is freed, another loses its code.
  ASSERT_NE(ob_add_routine(c_, l, 0, 0, g->subPool), 0xFFFF);
  ob_del_routine(c_, &l->entries[1]);
  ASSERT_EQ(ob_clear_pcode_blk(c_, kvvm::ob::routine_at(l, 2)->pcode), 1);

  const Bytes written = capture([&](ob_this* c) { return ob_group_write(c, g); });
  ob_del_group_structure(c_, g);
  OB_GROUP_DATA* back = read(written, &result);
  ASSERT_NE(back, nullptr) << result;
  OB_ROUTLIST* b = routines_of_first_class(back);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->inUse, 4u);
  EXPECT_EQ(b->records[1].inUse, 0u);
  EXPECT_EQ(kvvm::ob::routine_at(b, 2)->pcode->codeSize, 0u);
  EXPECT_GT(kvvm::ob::routine_at(b, 0)->pcode->codeSize, 0u);
  for (const auto& [offset, text] : texts) {
    const char16_t* stored = kvvm::ob::conpool_text(b->entries[0].pool, offset);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::u16string(stored), text);
  }
  EXPECT_EQ(capture([&](ob_this* c) { return ob_group_write(c, back); }), written);
  ob_del_group_structure(c_, back);
}

}  // namespace

namespace {

class GroupEntries : public obtest::RecordTest {
 protected:
  static constexpr const char16_t* kOther = u"Q:\\other.kvd";
  bool has(const char16_t* library, const char16_t* entry) {
    return kvbuild::read_library_entry(library, entry).has_value();
  }
  void put(const char16_t* library, std::initializer_list<const char16_t*> names) {
    std::string error;
    auto w = kvbuild::LibraryWriter::open(library, &error);
    ASSERT_TRUE(w) << error;
    for (const char16_t* n : names) ASSERT_EQ(w->write_entry(n, kvbuild::Bytes{1, 2}), 0);
  }
};

TEST_F(GroupEntries, DeleteTakesTheCompanionsOfTheKind) {
  put(kLibrary, {u"w.win", u"w.srw", u"w.bin", u"w.prp", u"app.apl", u"app.sra", u"app.pra", u"a.b.win", u"a.b.srw",
                 u"a.b.prp", u"a.prp"});
  EXPECT_EQ(ob_delete_group_entries(c_, kLibrary, u"w.win"), 1);
  for (const char16_t* gone : {u"w.win", u"w.srw", u"w.bin", u"w.prp"}) EXPECT_FALSE(has(kLibrary, gone));
  EXPECT_EQ(ob_delete_group_entries(c_, kLibrary, u"app.apl"), 1);
  EXPECT_FALSE(has(kLibrary, u"app.pra"));
  EXPECT_EQ(ob_delete_group_entries(c_, kLibrary, u"a.b.win"), 1);
  EXPECT_FALSE(has(kLibrary, u"a.b.prp"));
  EXPECT_TRUE(has(kLibrary, u"a.prp")) << "a dotted name keeps the other group's properties";
  EXPECT_EQ(ob_delete_group_entries(c_, kLibrary, u"none.win"), 0);
}

TEST_F(GroupEntries, CopyAndMove) {
  put(kLibrary, {u"x.win", u"x.srw", u"x.prp", u"u.udo", u"u.sru"});
  put(kOther, {u"placeholder.fun"});
  EXPECT_EQ(ob_copy_group_entries(c_, u"x.win", kLibrary, kOther), 1) << "a missing .bin counts as copied";
  for (const char16_t* e : {u"x.win", u"x.srw", u"x.prp"}) {
    EXPECT_TRUE(has(kOther, e));
    EXPECT_TRUE(has(kLibrary, e));
  }
  EXPECT_EQ(ob_move_group_entries(c_, u"u.udo", kLibrary, kOther), 1);
  EXPECT_TRUE(has(kOther, u"u.sru"));
  EXPECT_FALSE(has(kLibrary, u"u.udo"));
  EXPECT_EQ(ob_copy_group_entries(c_, u"none.win", kLibrary, kOther), 0);
}

TEST_F(GroupEntries, LoadWrappers) {
  put_entry(u"u1.udo", obtest::built(obtest::one_class_model()));
  std::uint32_t result = 99;
  OB_GROUP_DATA* g = ob_load_group_entry(c_, kLibrary, u"u1.udo", 0xFFFF, &result);
  ASSERT_NE(g, nullptr) << result;
  EXPECT_EQ(c_->libraryHandle, nullptr) << "entry and library closed";
  EXPECT_EQ(c_->entryBuffer, nullptr);
  ob_del_group_structure(c_, g);
  EXPECT_EQ(ob_load_group_entry(c_, kLibrary, u"none.udo", 0xFFFF, &result), nullptr);
  EXPECT_EQ(result, 6u);
  EXPECT_EQ(ob_load_group_entry(c_, u"Q:\\nothere.kvd", u"u1.udo", 0xFFFF, &result), nullptr);
  EXPECT_EQ(result, 1u);
  g = ob_load_group_glbsym(c_, kLibrary, u"u1.udo", &result);
  ASSERT_NE(g, nullptr) << result;
  EXPECT_EQ(g->fullyLoaded, 0u);
  ob_del_group_structure(c_, g);

  char16_t* q = ob_get_qualified_name_with_namespace(c_, g = ob_create_group_structure(c_, u"n"), u"ns");
  EXPECT_EQ(std::u16string(q), u"ns::n");
  ob_free_memory(c_, q);
  ob_del_group_structure(c_, g);
}

}  // namespace

namespace {

// Damaged counts and lengths inside an entry of full length: every word set to
// a large value in turn. The reader either refuses the entry (result 2) or
// reads a group; it never reads or writes outside its buffers (ASan).
TEST_F(Groups, DamagedWordsNeverReadPastTheEntry) {
  const Bytes whole = obtest::built(obtest::window_model());
  for (std::uint16_t damage : {std::uint16_t{0xFFFF}, std::uint16_t{0x7FFF}, std::uint16_t{0x0101}}) {
    for (std::size_t at = 0; at + 1 < whole.size(); ++at) {
      Bytes b = whole;
      kvbuild::patch_word(b, at, damage);
      std::uint32_t result = 99;
      OB_GROUP_DATA* g = read(b, &result);
      if (g) {
        EXPECT_EQ(result, 0u) << "word at " << at;
        ob_del_group_structure(c_, g);
      } else {
        EXPECT_NE(result, 0u) << "word at " << at;
      }
    }
  }
}

// The sub-pools of the process's group storage, each one checked to be
// linked both ways (-1 when one is not).
int group_pools_linked() {
  kvstg_pool* head = kvvm::ob::group_storage()->defaultNode;
  int count = 0;
  kvstg_pool* node = head;
  do {
    if (node->next->prev != node) return -1;
    node = node->next;
    ++count;
  } while (node != head && count < 1000000);
  return count;
}

TEST(GroupStorage, GroupsAreMadeAndFreedInManySessionsAtOnce) {
  constexpr int kSessions = 6;
  constexpr int kRounds = 2000;
  const int before = group_pools_linked();
  std::barrier start(kSessions);
  std::vector<int> made(kSessions, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSessions; ++i) {
    threads.emplace_back([&, i] {
      kvstg_context* storage = kvstg_begin(0);
      ob_this* c = ob_mgr_init(nullptr, storage);
      const std::u16string name = u"g" + std::u16string(1, static_cast<char16_t>(u'a' + i));
      start.arrive_and_wait();
      // Each session holds a few groups at a time, so that sub-pools are
      // linked in and out beside other sessions' ones.
      std::vector<OB_GROUP_DATA*> held;
      for (int round = 0; round < kRounds; ++round) {
        OB_GROUP_DATA* g = ob_create_group_structure(c, name.c_str());
        if (g && kvvm::ob::group_name(g) == name) ++made[i];
        held.push_back(g);
        if (held.size() == 3) {
          for (OB_GROUP_DATA* old : held) ob_del_group_structure(c, old);
          held.clear();
        }
      }
      for (OB_GROUP_DATA* old : held) ob_del_group_structure(c, old);
      ob_mgr_terminate(c);
      kvstg_end(storage);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kSessions; ++i) EXPECT_EQ(made[i], kRounds) << "the groups of session " << i;
  EXPECT_EQ(group_pools_linked(), before) << "every sub-pool made was released and the ring holds together";
}

}  // namespace
