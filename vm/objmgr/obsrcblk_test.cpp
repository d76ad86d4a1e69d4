// A group's source entry: block order, the "\r\n" joins, reading back
// through the compiler's scanner, short sources and forward prototypes.
#include "vm/objmgr/obsrcblk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dl/dl.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obinterface.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obcompiler.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obgroupsave.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obsource.h"
#include "vm/objmgr/obvalue.h"

namespace {

// Checks the source blocks from the group's text places through the library entry and back, then
// the saving, ancestor, compile and orphan operations built on them. The base fixture works on a
// small group with one function and one event; fill puts texts in its places, get reads them out
// as blocks, and write_entry and read_entry handle the entry itself. Other fixtures swap in
// library calls or save seams that record what they are asked. Those records sit in function-local
// statics, because the replaced calls are plain function pointers and cannot capture; they have to
// be cleared before use and the replacements removed in TearDown.
kvbuild::Group scripted_group() {
  kvbuild::Group g = obtest::user_group(u"u_s");
  kvbuild::Routine f;
  f.name = u"f";
  f.return_type = u"integer";
  f.assembly = "SM_RETURN\n";
  g.classes[0].routines.push_back(f);
  kvbuild::Routine go;
  go.name = u"ue_go";
  go.event = true;
  go.assembly = "SM_RETURN\n";
  g.classes[0].routines.push_back(go);
  return g;
}

// Parallel lists: kinds[i] belongs to texts[i].
struct Texts {
  std::vector<std::u16string> texts;
  std::vector<std::uint32_t> kinds;
};

class SourceEntry : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    // Bindings are reset here and again in TearDown, so a compiler bound by one test does not
    // carry over into another.
    kvvm::ob::reset_compiler_bindings();
    start({scripted_group()});
    g_ = load(u"u_s.udo");
    ASSERT_NE(g_, nullptr);
    h_ = ob_make_class_hndl(g_->groupId, word(g_, u"u_s"));
    for (const kvbuild::ClassLayout& l : built_[u"u_s"].classes) {
      if (l.name == u"u_s") {
        // The ids follow the order in which scripted_group adds the routines: the function first,
        // then the event.
        f_ = l.vtable_ids.at(0);
        go_ = l.vtable_ids.at(1);
      }
    }
  }
  void TearDown() override {
    kvvm::ob::reset_compiler_bindings();
    ClassTest::TearDown();
  }
  // Makes a new copy for each store, so one text can go into several places without sharing
  // storage.
  char16_t* block(const std::u16string& text) { return kvvm::ob::ob_pool_dup_wstring(s_, text.c_str(), nullptr); }
  std::uint32_t n(const std::u16string& t) { return static_cast<std::uint32_t>(t.size()); }

  // Every place of the group gets a text; fill(u"") gives the texts below,
  // fill(other) one text everywhere.
  void fill(const std::u16string& other) {
    // An empty argument selects each place's own text, so fill cannot be used to store empty
    // texts.
    auto t = [&](const char16_t* mine) { return other.empty() ? std::u16string(mine) : other; };
    const std::uint16_t id = g_->groupId;
    const std::u16string ns = t(u"namespace n\r\n"), fw = t(u"global type u_s from userobject\r\nend type\r\n"),
                         gl = t(u"global variables\r\ninteger gi\r\nend variables\r\n"),
                         src = t(u"global type u_s from userobject\r\nend type\r\non u_s.create\r\nend on\r\n"),
                         pr = t(u"type prototypes\r\nend prototypes\r\n"),
                         iv = t(u"type variables\r\ninteger i\r\nend variables\r\n"),
                         fn = t(u"function integer f (long a) THROWS e1 , e2`x\r\nreturn 1\r\nend function\r\n"),
                         ev = t(u"event ue_go\r\nend event\r\n");
    // A fatal assertion in a helper returns from the helper alone; the calling test goes on.
    ASSERT_EQ(ob_store_namespace_decl_src(s_, id, block(ns), n(ns)), 1);
    ASSERT_EQ(ob_init_source(s_, id, block(fw), n(fw)), 1);
    ASSERT_EQ(ob_store_global_src(s_, id, block(gl), n(gl)), 1);
    ASSERT_EQ(ob_store_source(s_, h_, block(src), n(src)), 1);
    ASSERT_EQ(ob_store_prototype_source(s_, h_, block(pr), n(pr)), 1);
    ASSERT_EQ(ob_store_instvar_source(s_, h_, block(iv), n(iv)), 1);
    // The two routine stores answer the routine's id rather than 1.
    ASSERT_EQ(ob_store_function_src(s_, h_, f_, block(fn), n(fn)), f_);
    ASSERT_EQ(ob_store_routine_src(s_, h_, go_, block(ev), n(ev)), go_);
  }
  // Copies everything into strings and frees the arrays, so a result can be compared after later
  // stores and reads.
  Texts get() {
    Texts out;
    std::uint32_t* kinds = nullptr;
    std::uint32_t count = 0;
    OB_SRC_EDIT_STAMP* edits = nullptr;
    std::uint32_t editCount = 0;
    char16_t** texts = ob_get_source_from_group(s_, g_, &kinds, &count, nullptr, &edits, &editCount);
    for (std::uint32_t i = 0; i < count; ++i) {
      out.texts.emplace_back(texts[i]);
      out.kinds.push_back(kinds[i]);
    }
    // The kinds are plain numbers, not scanner records, so they are freed separately and null is
    // passed in their place.
    ob_free_source_blocks(s_, texts, nullptr, count);
    if (kinds) ob_free_memory(s_, kinds);
    if (edits) ob_free_memory(s_, edits);
    return out;
  }
  // With raw null the group writes its own blocks; otherwise the given text goes in as it stands,
  // which allows sources the group would not write.
  void write_entry(const std::u16string& name, const std::u16string* raw) {
    ASSERT_EQ(ob_open_lib_for_write(s_, kLib), 0u);
    ASSERT_EQ(ob_open_entry_for_write(s_, name.c_str(), u""), 0u);
    if (raw) {
      std::string bytes;
      // Each character is stored as two bytes, the low one first.
      for (char16_t ch : *raw) bytes += {static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
      EXPECT_EQ(ob_write(s_, bytes.data(), static_cast<std::uint32_t>(bytes.size())), 0u);
    } else {
      EXPECT_EQ(ob_group_src_write(s_, g_), 0u);
    }
    ob_close_entry(s_);
    ob_close_lib(s_);
  }
  // An entry that cannot be opened reads as an empty text; a library that cannot be opened gives a
  // marker no entry would contain.
  std::u16string read_entry(const char16_t* name) {
    std::u16string text;
    if (ob_open_lib_for_read(s_, kLib)) return u"<no library>";
    if (ob_open_entry_for_read(s_, name) == 0) {
      const auto* in = static_cast<const std::uint8_t*>(s_->entryBuffer);
      // Stops before a lone last byte. The characters are copied out before the entry is closed.
      for (std::uint32_t i = 0; i + 1 < s_->entryLength; i += 2) text += static_cast<char16_t>(kvvm::ob::get16(in + i));
      ob_close_entry(s_);
    }
    ob_close_lib(s_);
    return text;
  }

  OB_GROUP_DATA* g_ = nullptr;
  ob_class_hndl h_ = 0;
  // 0xFFFF is no routine; it stays if SetUp does not find the class.
  std::uint16_t f_ = 0xFFFF, go_ = 0xFFFF;
};

TEST_F(SourceEntry, BlocksAreWrittenInOrderJoinedAndReadBack) {
  fill(u"");
  // The write comes before the first get, because only a writing walk builds the forward
  // prototypes.
  write_entry(u"u_s.sru", nullptr);
  const Texts before = get();
  // Namespace, forward, global variables, type, prototypes, instance variables, forward
  // prototypes, function, event: the order of walk_blocks for a group without structures.
  const std::vector<std::uint32_t> kinds{10, 0, 1, 3, 7, 8, 9, 5, 4};
  EXPECT_EQ(before.kinds, kinds);
  ASSERT_EQ(before.texts.size(), kinds.size());
  // The prototype keeps the script's capitals and inner blanks; its line end is added by the
  // builder, not copied.
  EXPECT_EQ(before.texts[6], u"forward prototypes\r\nfunction integer f (long a) THROWS e1 , e2`x\r\nend prototypes\r\n")
      << "made from the function's script at the write";
  std::u16string joined;
  // The last block gets a "\r\n" as well, and since the texts already end in one, an empty line
  // follows each block.
  for (const auto& t : before.texts) joined += t + u"\r\n";
  EXPECT_EQ(read_entry(u"u_s.sru"), joined);

  // Overwrites the stored texts, so the match below can only come from reading the entry back.
  fill(u"type x\r\nend type\r\n");
  EXPECT_EQ(ob_read_group_source(s_, kLib, u"u_s.udo", g_), 0u);
  const Texts after = get();
  EXPECT_EQ(after.texts, before.texts);
  EXPECT_EQ(after.kinds, before.kinds);

  // Starts at a value that is neither success nor the expected code, so the check proves it was
  // written.
  std::uint32_t result = 7;
  EXPECT_EQ(ob_load_source_into_group(s_, kLib, u"none.udo", g_, &result), 0);
  EXPECT_EQ(result, 2u) << "no source entry to ask about";
}

TEST_F(SourceEntry, TheSourceEntryIsReadOnFirstUseKeptOverStoresAndReadAgainOnReload) {
  fill(u"");
  ASSERT_EQ(ob_save_group_entries(s_, kLib, g_->groupId, 1, u""), 0u);
  // Taken after the save, so it includes the forward prototypes which that save made.
  const Texts stored = get();
  std::u16string joined;
  for (const auto& t : stored.texts) joined += t + u"\r\n";
  const std::uint16_t id = g_->groupId;

  ob_restore_group(s_, id);  // the next use reads the group again, without its source
  g_ = load(u"u_s.udo");
  // h_ was built from this id, so it can go on being used only if the group comes back under the
  // same one.
  ASSERT_EQ(g_->groupId, id);
  // Getting the blocks is what brings the source in; the loaded group alone does not have it yet.
  EXPECT_EQ(get().texts, stored.texts) << "read from the source entry";
  const std::u16string fn = u"function integer f ()\r\nreturn 2\r\nend function\r\n";
  ASSERT_EQ(ob_store_function_src(s_, h_, f_, block(fn), n(fn)), f_);
  // This get asks for the source again; the store must not be overwritten by a second read.
  const Texts edited = get();
  EXPECT_NE(std::find(edited.texts.begin(), edited.texts.end(), fn), edited.texts.end()) << "a store stays";
  // An explicit reload, unlike a get, throws the stored change away.
  EXPECT_EQ(ob_reload_group_source(s_, id), 1);
  EXPECT_EQ(get().texts, stored.texts) << "read again";

  ob_restore_group(s_, id);
  g_ = load(u"u_s.udo");
  // Saved with no get in between, so the save has to fetch the source by itself before rewriting
  // the entry.
  ASSERT_EQ(ob_save_group_entries(s_, kLib, id, 1, u""), 0u);
  EXPECT_EQ(read_entry(u"u_s.sru"), joined) << "a save of source never read keeps it";
  EXPECT_EQ(ob_load_group_source(s_, OB_NO_GROUP), 0);
}

TEST_F(SourceEntry, ASourceWithFewerBlocksGives4AndKeepsWhatWasSet) {
  fill(u"");
  // No write has happened, so there are eight blocks here and no forward prototypes.
  const Texts mine = get();
  fill(u"type x\r\nend type\r\n");
  // Namespace, forward and global variables only: the blocks run out at the class's own text.
  const std::u16string shortSource = mine.texts[0] + u"\r\n" + mine.texts[1] + u"\r\n" + mine.texts[2] + u"\r\n";
  write_entry(u"u_s.sru", &shortSource);
  // 4 reports the shortage, yet the three texts taken before it stay set.
  EXPECT_EQ(ob_read_group_source(s_, kLib, u"u_s.udo", g_), 4u);
  const Texts after = get();
  ASSERT_EQ(after.texts.size(), mine.texts.size());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(after.texts[i], mine.texts[i]) << i;
  EXPECT_EQ(after.texts[3], u"type x\r\nend type\r\n") << "the class's text is kept";

  // A type without its "end type" fails in the scanner, so nothing is set; the code is the same 4.
  const std::u16string unclosed = u"type y\r\n";
  write_entry(u"u_s.sru", &unclosed);
  EXPECT_EQ(ob_read_group_source(s_, kLib, u"u_s.udo", g_), 4u) << "a source that does not scan";
}

TEST_F(SourceEntry, ScanningCutsBlocksAtTheirLinesWithOffsets) {
  const std::u16string text = u"\r\nforward\r\nend forward\r\n\r\nnamespace a\r\ntype t\r\nend type";
  OB_SCAN_BLOCK* blocks = nullptr;
  std::uint32_t count = 0;
  char16_t** texts = ob_scan_source_blocks(s_, text.c_str(), n(text), &blocks, &count, nullptr);
  ASSERT_NE(texts, nullptr);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::u16string(texts[0]), u"forward\r\nend forward\r\n");
  EXPECT_EQ(blocks[0].offset, 2u);
  EXPECT_EQ(std::u16string(texts[1]), u"namespace a\r\n");
  EXPECT_EQ(blocks[1].kind, 10u);
  EXPECT_EQ(std::u16string(texts[2]), u"type t\r\nend type") << "the last line ends at the text's end";
  // 2 + 9 + 13 + 2 + 13 = 39: the two blank lines, the forward block and the namespace line come
  // before it.
  EXPECT_EQ(blocks[2].offset, static_cast<std::uint32_t>(text.find(u"type t")));
  ob_free_source_blocks(s_, texts, blocks, count);
}

TEST_F(SourceEntry, ForwardPrototypesComeFromScriptedFunctionsOnly) {
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g_, ob_class_hndl_class(h_));
  ASSERT_NE(d, nullptr);
  const std::u16string ev = u"event ue_go\r\nend event\r\n";
  ASSERT_EQ(ob_store_routine_src(s_, h_, go_, block(ev), n(ev)), go_);
  // A value other than 0, to show that the call clears it even when there is nothing to build.
  std::uint32_t length = 9;
  EXPECT_EQ(ob_build_forward_prototypes(s_, g_, d, &length), nullptr) << "an event is no function";
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(d->slot->word & OB_SLOT_HAS_FORWARD_SOURCE, 0);

  // In turn: a tab followed by a word that is not THROWS; a list with a qualified name, ended by
  // the line break; a comment after the list, dropped with the blanks before it; and a script
  // without ")".
  struct Case {
    std::u16string script, prototype;
  } cases[] = {
      {u"function long g ()\treturn 0", u"function long g ()"},
      {u"function long g (a) throws x`y,z\r\n", u"function long g (a) throws x`y,z"},
      {u"function long g (a) throws x  // note", u"function long g (a) throws x"},
      {u"function long g", u""},
  };
  for (const Case& c : cases) {
    // Replaces the script of the same function, so each round builds from this case alone.
    ASSERT_EQ(ob_store_function_src(s_, h_, f_, block(c.script), n(c.script)), f_);
    const char16_t* made = ob_build_forward_prototypes(s_, g_, d, &length);
    if (c.prototype.empty()) {
      EXPECT_EQ(made, nullptr) << "no \")\"";
      // With no text made there is nothing further to compare.
      continue;
    }
    ASSERT_NE(made, nullptr);
    // Building the string from length shows that the count leaves out the terminating zero.
    EXPECT_EQ(std::u16string(made, length), u"forward prototypes\r\n" + c.prototype + u"\r\nend prototypes\r\n");
    EXPECT_NE(d->slot->word & OB_SLOT_HAS_FORWARD_SOURCE, 0);
  }
}

// Library calls that log the entries opened and deleted, and fail opening
// the entry named in g_failOpen.
std::vector<std::u16string>& calls() {
  static std::vector<std::u16string> c;
  return c;
}
// Names the one entry whose opening is to fail; cleared means that none does.
std::u16string& fail_open() {
  static std::u16string f;
  return f;
}
const kvvm::ob::LibraryCalls& logging_calls() {
  static const kvvm::ob::LibraryCalls table = [] {
    // Starts from the default table, so only the two calls replaced below behave differently.
    kvvm::ob::LibraryCalls t = kvvm::ob::default_library_calls();
    t.open_entry = [](LmiLibrary* l, const char16_t* name, std::int32_t mode, const char16_t* comment) {
      // Logged before the failure test, so an open that fails still appears in the log.
      calls().push_back(u"open " + std::u16string(name));
      if (fail_open() == name) return -1;
      return kvvm::ob::default_library_calls().open_entry(l, name, mode, comment);
    };
    t.delete_entry = [](LmiLibrary* l, const char16_t* name) {
      calls().push_back(u"delete " + std::u16string(name));
      return kvvm::ob::default_library_calls().delete_entry(l, name);
    };
    return t;
  }();
  return table;
}

// Starts each test with an empty log and no failing entry. The logging table is installed by the
// tests themselves, after their own preparation, so the log holds only what they examine.
class Saving : public SourceEntry {
 protected:
  void SetUp() override {
    SourceEntry::SetUp();
    calls().clear();
    fail_open().clear();
  }
  void TearDown() override {
    // Puts the default calls back before the base class tears down.
    kvvm::ob::install_library_calls(nullptr);
    SourceEntry::TearDown();
  }
  // The position in the log, or 9999 for a call that was not made, which is greater than a real
  // position here.
  std::size_t at(const std::u16string& call) {
    const auto i = std::find(calls().begin(), calls().end(), call);
    return i == calls().end() ? 9999 : static_cast<std::size_t>(i - calls().begin());
  }
};

TEST_F(Saving, ARenamedGroupLosesItsOldEntriesOnlyAfterTheNewOnesAreWritten) {
  fill(u"");
  // Renames the group by pointing its name word at a new text in its pool; the entries on disk
  // still have the old name.
  g_->nameWord = kvvm::ob::conpool_add_text(s_, g_->pool, u"u_new");
  kvvm::ob::install_library_calls(&logging_calls());
  ASSERT_EQ(ob_save_group_entries(s_, kLib, g_->groupId, 1, u"saved"), 0u);
  const Texts mine = get();  // with the forward prototypes the write made
  // Both new entries have to be opened before the first old one is deleted, so that a failure in
  // between cannot lose the group.
  EXPECT_LT(at(u"open u_new.udo"), at(u"delete u_s.udo"));
  EXPECT_LT(at(u"open u_new.sru"), at(u"delete u_s.udo"));
  EXPECT_NE(at(u"delete u_s.sru"), 9999u);
  // A group without stored properties has its property entry deleted, in case one was left there.
  EXPECT_NE(at(u"delete u_new.prp"), 9999u) << "none stored: none written";
  kvvm::ob::install_library_calls(nullptr);

  std::u16string joined;
  for (const auto& t : mine.texts) joined += t + u"\r\n";
  EXPECT_EQ(read_entry(u"u_new.sru"), joined);
  // read_entry gives an empty text for an entry that cannot be opened.
  EXPECT_EQ(read_entry(u"u_s.udo"), u"") << "gone";
  std::uint32_t result = 0;
  // Reads the compiled entry back under the new name, to show it is complete enough for its header
  // to load.
  OB_GROUP_DATA* header = ob_read_group_header(s_, kLib, u"u_new.udo", &result);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(result, 0u);
  ob_free_memory(s_, header);
}

TEST_F(Saving, AFailedSourceWriteFailsTheSaveAndKeepsTheOldEntries) {
  fill(u"");
  g_->nameWord = kvvm::ob::conpool_add_text(s_, g_->pool, u"u_new");
  // Only the source entry fails to open; the compiled entry's calls go through as usual.
  fail_open() = u"u_new.sru";
  kvvm::ob::install_library_calls(&logging_calls());
  EXPECT_NE(ob_save_group_entries(s_, kLib, g_->groupId, 1, u""), 0u);
  // No delete was logged, so the group is still there under its old name.
  EXPECT_EQ(at(u"delete u_s.udo"), 9999u);

  fail_open().clear();
  // All bits set in the pointer marks the properties as not looked for yet; the save then has to
  // search, finds none and deletes the entry.
  g_->propertyData = reinterpret_cast<void*>(~static_cast<std::uintptr_t>(0));
  EXPECT_EQ(ob_save_group_entries(s_, kLib, g_->groupId, 0, u""), 0u) << "without source";
  EXPECT_NE(at(u"delete u_new.prp"), 9999u) << "properties looked for and not found";
  // An id that belongs to no group is answered with 1.
  EXPECT_EQ(ob_save_group_entries(s_, kLib, 0x7777, 0, u""), 1u);
}

std::vector<std::string>& raised() {
  static std::vector<std::string> r;
  return r;
}

// Tests that install save seams; TearDown removes them, so a failed assertion in the middle of a
// test cannot leave them in place.
class Ancestors : public obtest::ClassTest {
 protected:
  void TearDown() override {
    kvvm::ob::install_save_seams(nullptr);
    ClassTest::TearDown();
  }
};

TEST_F(Ancestors, MissingAndConflictingAncestorsRaiseTheirErrors) {
  kvbuild::Group base = obtest::user_group(u"u_base");
  // The ancestor was changed at 200 while u_app carries the stamp 100; this mismatch is the
  // conflict expected below.
  base.change_time = 200;
  kvbuild::Group app = obtest::user_group(u"u_app", u"u_base");
  app.second_stamp = 100;
  start({base, app, obtest::user_group(u"u_lost", u"u_missing"), obtest::user_group(u"u_fine")});
  raised().clear();
  // Writes each error as its number followed by the texts given. Null texts are left out, so the
  // first error shows one name and the second three.
  static const kvvm::ob::SaveSeams seams{[](ob_this*, std::int32_t id, const char16_t* a, const char16_t* b,
                                            const char16_t* c) {
    std::string line = std::to_string(id);
    for (const char16_t* t : {a, b, c}) {
      if (!t) continue;
      line += ' ';
      for (; *t; ++t) line += static_cast<char>(*t);
    }
    raised().push_back(line);
  }, nullptr, nullptr, nullptr};
  kvvm::ob::install_save_seams(&seams);

  OB_GROUP_DATA* lost = load(u"u_lost.udo");
  EXPECT_EQ(ob_check_ancestor_libraries(s_, lost, word(lost, u"u_lost")), 0);
  // 8 goes with the missing ancestor, 9 with the conflicting one.
  EXPECT_EQ(s_->groupSearchResult, 8u);
  OB_GROUP_DATA* app_ = load(u"u_app.udo");
  EXPECT_EQ(ob_check_ancestor_libraries(s_, app_, word(app_, u"u_app")), 0);
  EXPECT_EQ(s_->groupSearchResult, 9u);
  OB_GROUP_DATA* fine = load(u"u_fine.udo");
  EXPECT_EQ(ob_check_ancestor_libraries(s_, fine, word(fine, u"u_fine")), 1);
  // Two lines in call order; the group whose ancestor is in order raises nothing.
  EXPECT_EQ(raised(), (std::vector<std::string>{"25002 u_lost", "25004 u_app u_app u_base"}));
}

TEST(SourceEdits, LaterPlacesAreEditedFirst) {
  // Blocks at 0 and 20; edits at block 1 offset 10 and block 0 offset 30.
  const OB_SCAN_BLOCK blocks[] = {{3, 1, 1, 0}, {3, 2, 2, 20}};
  // 38 characters: S and T are at 28 and 29, and U is at 30.
  std::u16string t = u"0123456789abcdefghijKLMNOPQRSTUVWXYZ!?";
  // A replacement's offset is the end of the old text: 30 covers "ST" at 28 and 29. Block 1 offset
  // 10 is also 20 + 10 = 30, and the insertion has to come out after "uvw". An offset past the
  // end, a block that does not exist and an old text longer than what precedes its offset are all
  // passed over.
  const std::int64_t change = kvvm::ob::apply_source_edits(
      &t,
      {{0, 30, u"ST", u"uvw", 1}, {1, 10, u"", u"[+]", 0}, {0, 2, u"01", u"", 1}, {0, 99, u"", u"lost", 0},
       {5, 0, u"", u"lost", 0}, {0, 0, u"toolong", u"x", 1}},
      blocks, 2);
  EXPECT_EQ(t, u"23456789abcdefghijKLMNOPQRuvw[+]UVWXYZ!?");
  // The change is counted in bytes: 1 for "uvw" in place of "ST", 3 inserted and 2 removed make 2
  // characters, or 4 bytes.
  EXPECT_EQ(change, (1 + 3 - 2) * 2);
}

class Compiling : public SourceEntry {
 protected:
  static constexpr const char16_t* kSrc = u"Q:\\src.kvl";
  void SetUp() override {
    SourceEntry::SetUp();
    write(kSrc, {scripted_group()});
    // Binding loads the module, and stand_in finds only a module that is already loaded.
    ASSERT_EQ(ob_bind_compiler_error(s_), 1) << "loads the compiler";
    clear_log();
  }
  template <typename F>
  F stand_in(const char* name) {
    // Null when the module or the function is missing, so callers test the pointer before calling
    // it.
    kvp::HMODULE m = kvp::dl::loaded_module(u"kvcmp120.dll");
    return m ? reinterpret_cast<F>(kvp::dl::get_proc_address(m, name)) : nullptr;
  }
  std::string compile_log() {
    // A missing function looks the same as an empty log.
    auto f = stand_in<const char* (*)()>("stand_in_log");
    return f ? f() : "";
  }
  void clear_log() {
    if (auto f = stand_in<void (*)()>("stand_in_clear")) f();
  }
  void plan(std::intptr_t result) {
    auto f = stand_in<void (*)(std::intptr_t, void*, void*)>("stand_in_plan_compile");
    ASSERT_NE(f, nullptr);
    f(result, s_, reinterpret_cast<void*>(&ob_add_source_edit));
  }
  void edit(std::uint32_t block, std::uint32_t offset, const char16_t* oldText, const char16_t* newText,
            std::uint32_t replace) {
    auto f = stand_in<void (*)(std::uint32_t, std::uint32_t, const char16_t*, const char16_t*, std::uint32_t)>(
        "stand_in_plan_edit");
    ASSERT_NE(f, nullptr);
    f(block, offset, oldText, newText, replace);
  }
  // Puts a text straight into the source entry of the second library, without going through the
  // group.
  void put_source(const std::u16string& text) {
    ASSERT_EQ(ob_open_lib_for_write(s_, kSrc), 0u);
    ASSERT_EQ(ob_open_entry_for_write(s_, u"u_s.sru", u""), 0u);
    std::string bytes;
    for (char16_t ch : text) bytes += {static_cast<char>(ch & 0xFF), static_cast<char>(ch >> 8)};
    EXPECT_EQ(ob_write(s_, bytes.data(), static_cast<std::uint32_t>(bytes.size())), 0u);
    ob_close_entry(s_);
    ob_close_lib(s_);
  }
  // The same reading as read_entry, but from the library given and for the source entry only.
  std::u16string source_in(const char16_t* library) {
    std::u16string text;
    if (ob_open_lib_for_read(s_, library)) return u"<no library>";
    if (ob_open_entry_for_read(s_, u"u_s.sru") == 0) {
      const auto* in = static_cast<const std::uint8_t*>(s_->entryBuffer);
      for (std::uint32_t i = 0; i + 1 < s_->entryLength; i += 2) text += static_cast<char16_t>(kvvm::ob::get16(in + i));
      ob_close_entry(s_);
    }
    ob_close_lib(s_);
    return text;
  }
};

TEST_F(Compiling, ACompiledOnlyLibraryIsNotCompiled) {
  // The entry in kLib has no source beside it here, so the answer is 1 without a compile.
  EXPECT_EQ(ob_compile_lib_entry(s_, kLib, u"u_s.udo", 1), 1);
  EXPECT_EQ(compile_log(), "") << "the compiler is not called";
  EXPECT_EQ(g_->changed, 0u);
}

TEST_F(Compiling, EditsRewriteTheSourceLaterPlacesFirstThenTheCompileSaves) {
  // The second block starts at 8 + 10 + 2 = 20, so its two edits are at 26 and 20 in the text and
  // the first block's at 5.
  const std::u16string text = u"type a\r\nend type\r\n\r\ntype b\r\nend type\r\n";
  put_source(text);
  plan(1);
  // Working from the back keeps the earlier offsets true: 26 is replaced, then 20, then 5.
  edit(0, 5, u"", u"AA", 0);    // "type AAa"
  edit(1, 6, u"b", u"bb", 1);   // "type bb"
  edit(1, 0, u"", u"// x\r\n", 0);
  // The edited source no longer matches what was compiled, so the caller is asked for another
  // pass.
  EXPECT_EQ(ob_compile_lib_entry(s_, kSrc, u"u_s.udo", 1), -1) << "compile again";
  EXPECT_EQ(source_in(kSrc), u"type AAa\r\nend type\r\n\r\n// x\r\ntype bb\r\nend type\r\n");
  EXPECT_NE(compile_log().find("blocks 2 pass 2"), std::string::npos) << compile_log();
  // The group made for the compile must be gone, or a later look-up would find it in place of the
  // saved one.
  EXPECT_EQ(ob_find_group_id(s_, kSrc, u"u_s.udo"), 0xFFFF) << "the new group is not left behind";

  // No edits are planned this time, so the compile ends in a save and not in another pass.
  plan(1);
  EXPECT_EQ(ob_compile_lib_typedefs(s_, kSrc, u"u_s.udo", 1), 1);
  std::uint32_t result = 9;
  // A header that loads shows that the typedef pass did write the compiled entry.
  OB_GROUP_DATA* header = ob_read_group_header(s_, kSrc, u"u_s.udo", &result);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(result, 0u);
  ob_free_memory(s_, header);
  EXPECT_EQ(source_in(kSrc), u"type AAa\r\nend type\r\n\r\n// x\r\ntype bb\r\nend type\r\n")
      << "a pass without source leaves it";

  plan(5);
  // A result other than the ones handled specially comes back unchanged.
  EXPECT_EQ(ob_compile_lib_scripts(s_, kSrc, u"u_s.udo"), 5) << "the compiler's own result";
  // Left without its "end type", so the scanner refuses it.
  put_source(u"type a\r\n");
  EXPECT_EQ(ob_compile_lib_entry(s_, kSrc, u"u_s.udo", 1), 0) << "does not scan";
  EXPECT_EQ(ob_compile_lib_entry(s_, kSrc, u"none.udo", 1), 0) << "no source entry";
}

TEST_F(SourceEntry, ReleasingByteCodeKeepsTheRoutines) {
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g_, ob_class_hndl_class(h_));
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->routines, nullptr);
  const std::uint32_t inUse = d->routines->inUse;
  // Makes sure there was code to release; without it the checks after the release would prove
  // nothing.
  bool hadCode = false;
  for (std::uint32_t i = 0; i < d->routines->slots; ++i) {
    const OB_ROUTINE_ENTRY& r = *kvvm::ob::routine_at(d->routines, i);
    hadCode = hadCode || (r.pcode && r.pcode->codeUsed);
  }
  ASSERT_TRUE(hadCode);
  ob_release_group_pcode(s_, g_);
  // Releasing drops the code only: the count and each record's own in-use mark have to survive.
  EXPECT_EQ(d->routines->inUse, inUse);
  for (std::uint32_t i = 0; i < d->routines->slots; ++i) {
    const OB_ROUTINE_ENTRY& r = d->routines->entries[i];
    // A routine may have no code block or no record, so each is tested before it is read.
    if (r.pcode) {
      EXPECT_EQ(r.pcode->codeUsed, 0u) << i;
    }
    if (r.record) {
      EXPECT_EQ(r.record->inUse, 1u) << i;
    }
  }
}

TEST_F(SourceEntry, AnEntryInheritsFromAClassOfItsObjectType) {
  // The look-ups run with the group open; the close at the end pairs with this call.
  ob_open_group_id(s_, g_->groupId);
  EXPECT_EQ(ob_entryInheritsFromClass(s_, kLib, u"u_s", u"u_s.udo"), 1);
  EXPECT_EQ(ob_entryInheritsFromClass(s_, kLib, u"u_none", u"u_s.udo"), 0) << "no such class";
  EXPECT_EQ(ob_entryInheritsFromClass(s_, kLib, u"u_s", u"none.udo"), 0) << "no such entry";
  ob_close_group(s_);
}

}  // namespace

// Orphan classes of inherited menus, with the class lookup in a library and
// the orphan list as recording fakes.
struct OrphanFake {
  std::vector<std::u16string> lookups;   // names looked up in libraries
  std::vector<std::u16string> orphaned;  // groups that report orphan classes
  std::u16string orphan;                 // the class each such group reports
  ob_this* session = nullptr;
};
// One shared instance, which the seams below reach without captures.
OrphanFake& fake() {
  static OrphanFake f;
  return f;
}

class Orphans : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    // A fresh value clears what the previous test recorded or set up.
    fake() = {};
    auto menu = [](const char16_t* name, const char16_t* ancestor) {
      kvbuild::Group g;
      g.name = name;
      g.object_type = kvbuild::kObjMenu;
      g.add_class(name, ancestor);
      return g;
    };
    // m_item is a second class within the menu; the nuking test names it as the orphan.
    kvbuild::Group kid = menu(u"m_kid", u"m_base");
    kid.add_class(u"m_item", u"menu", u"m_kid");
    // A chain of three, m_top from m_kid from m_base, and m_plain standing directly on the
    // system's menu.
    start({menu(u"m_base", u"menu"), kid, menu(u"m_top", u"m_kid"), menu(u"m_plain", u"menu")});
    fake().session = s_;
    static const kvvm::ob::SaveSeams seams{
        kvvm::ob::default_save_seams().formatted_error,
        [](ob_this* c, const char16_t* name, const char16_t* library, std::uint16_t* id, std::uint16_t flags) {
          // Checks that the caller's look-up flags reach the seam unchanged.
          EXPECT_EQ(flags, 0x40AF);
          fake().lookups.push_back(name);
          // Does a real load from the library under the name with ".men" added, so only the
          // recording is faked.
          OB_GROUP_DATA* g = ob_loader_load_group(c, library, (std::u16string(name) + u".men").c_str(),
                                                  OB_LOCK_UNLOCKED, 0);
          *id = g ? g->groupId : OB_NO_GROUP;
          return g ? ob_make_class_hndl(g->groupId, ob_type_reference(c, g, name))
                   : ob_make_class_hndl(OB_NO_GROUP, OB_NO_CLASS);
        },
        [](ob_this* c, std::uint16_t id, std::uint32_t* count) -> ob_class_hndl* {
          *count = 0;
          const std::u16string name = ob_get_group_name(c, id);
          // Only groups listed by the test report an orphan; the others answer null with the count
          // 0 set above.
          if (std::find(fake().orphaned.begin(), fake().orphaned.end(), name) == fake().orphaned.end()) return nullptr;
          auto* out = static_cast<ob_class_hndl*>(kvstg_alc(c->storage, sizeof(ob_class_hndl), nullptr));
          OB_GROUP_DATA* g = ob_group_data(c, id);
          // With no orphan named, the menu's own class is reported, which is enough for the
          // counting test.
          out[0] = ob_make_class_hndl(id, ob_type_reference(c, g, fake().orphan.empty() ? name.c_str()
                                                                                        : fake().orphan.c_str()));
          *count = 1;
          return out;
        },
        kvvm::ob::default_save_seams().create_interface_class};
    kvvm::ob::install_save_seams(&seams);
  }
  void TearDown() override {
    kvvm::ob::install_save_seams(nullptr);
    ClassTest::TearDown();
  }
};

// The result counts menus with orphans along the chain. With follow set, m_top and m_kid both
// reporting give 2; without it only the entry itself is examined, giving 1. The walk ends at
// m_base, which does not inherit from another menu.
TEST_F(Orphans, InheritedMenusReportTheirOrphansAndTheirAncestorsToo) {
  struct Case {
    const char16_t* entry;
    std::vector<std::u16string> orphaned;
    std::int32_t follow, want;
  } cases[] = {
      {u"m_kid.win", {u"m_kid"}, 1, 0},               // not a menu: not looked up
      {u"m_plain.men", {u"m_plain"}, 1, 0},           // not inherited
      {u"m_kid.men", {}, 1, 0},                       // no orphans
      {u"m_kid.men", {u"m_kid"}, 0, 1},
      {u"m_kid.men", {u"m_kid", u"m_base"}, 1, 1},    // its ancestor is no inherited menu
      {u"m_top.men", {u"m_top", u"m_kid"}, 1, 2},
      {u"m_top.men", {u"m_top", u"m_kid"}, 0, 1},
      {u"m_top.men", {u"m_top"}, 1, 1},
  };
  for (const Case& k : cases) {
    fake().lookups.clear();
    // Set anew for each case, since the seam reads it during the call.
    fake().orphaned = k.orphaned;
    EXPECT_EQ(ob_find_orphan_class(s_, kLib, k.entry, k.follow), k.want)
        << std::string(k.entry, k.entry + std::char_traits<char16_t>::length(k.entry));
  }
  fake().lookups.clear();
  EXPECT_EQ(ob_find_orphan_class(s_, kLib, u"m_kid.win", 1), 0);
  // The extension alone rules the entry out, before a library look-up is made.
  EXPECT_TRUE(fake().lookups.empty());
  EXPECT_EQ(ob_nuke_orphan_class(s_, kLib, u"m_plain.men"), 0);
}

TEST_F(Orphans, NukingDeletesTheOrphansAndSavesTheMenu) {
  fake().orphaned = {u"m_kid"};
  fake().orphan = u"m_item";
  OB_GROUP_DATA* before = load(u"m_kid.men");
  // The class must be there at first, or its absence afterwards would show nothing.
  ASSERT_NE(word(before, u"m_item"), OB_NO_CLASS);
  EXPECT_EQ(ob_nuke_orphan_class(s_, kLib, u"m_kid.men"), 1);
  // Loaded again after the call, so the check sees what was saved.
  OB_GROUP_DATA* after = load(u"m_kid.men");
  EXPECT_EQ(word(after, u"m_item"), OB_NO_CLASS) << "read again from the library";
  // Only the orphan goes; the menu's main class stays.
  EXPECT_NE(word(after, u"m_kid"), OB_NO_CLASS);
}

// The shipped look-ups are the class information's, the interface class
// the generator's.
TEST_F(Orphans, TheShippedDefaultsAreTheRealOperations) {
  // Compares function addresses, so a default replaced by a wrapper would fail here too.
  EXPECT_EQ(kvvm::ob::default_save_seams().global_reference_in_lib, &ob_global_reference_in_lib);
  EXPECT_EQ(kvvm::ob::default_save_seams().get_orphaned_classes, &ob_get_orphaned_classes);
  EXPECT_EQ(kvvm::ob::default_save_seams().create_interface_class, &ob_create_interface_class);
}

std::vector<std::u16string>& interfaces() {
  static std::vector<std::u16string> v;
  return v;
}

// Of the four groups two qualify. The proxy p_x gets a class of its own name with remote_x passed
// along; u_i gets one named by its field, with no proxy passed. An ordinary user object is left
// alone although it has the field, and so is a proxy whose field is empty.
TEST_F(Ancestors, AProxyOrAUserObjectNamingOneGetsItsInterfaceClass) {
  auto with_proxy = [](const char16_t* name, std::uint16_t type, const char16_t* proxy) {
    kvbuild::Group g = obtest::user_group(name);
    g.object_type = type;
    kvbuild::Field f;
    f.name = u"proxyname";
    f.type = u"string";
    if (proxy) f.text = proxy;
    g.classes[0].fields.push_back(f);
    return g;
  };
  start({with_proxy(u"p_x", kvbuild::kObjProxy, u"remote_x"), with_proxy(u"u_i", 0x407A, u"p_i"),
         with_proxy(u"u_plain", kvbuild::kObjUserObject, u"p_no"), with_proxy(u"p_empty", kvbuild::kObjProxy, u"")});
  interfaces().clear();
  // The other three seams keep their defaults, so only the creation of the class is replaced by a
  // record.
  static const kvvm::ob::SaveSeams seams{
      kvvm::ob::default_save_seams().formatted_error, kvvm::ob::default_save_seams().global_reference_in_lib,
      kvvm::ob::default_save_seams().get_orphaned_classes,
      [](ob_this*, ob_class_hndl, const char16_t* name, const char16_t*, const char16_t*, const char16_t* proxy) {
        // Written as name/proxy, with "-" when a null proxy was passed.
        interfaces().push_back(std::u16string(name) + u"/" + (proxy ? proxy : u"-"));
        return 0;
      }};
  kvvm::ob::install_save_seams(&seams);
  for (const char16_t* entry : {u"p_x.xxy", u"u_i.grp", u"u_plain.udo", u"p_empty.xxy"}) {
    OB_GROUP_DATA* g = ob_loader_load_group(s_, kLib, entry, OB_LOCK_UNLOCKED, 0);
    ASSERT_NE(g, nullptr);
    kvvm::ob::create_interfaces(s_, g, kLib);
  }
  // The order is that of the loop above, so the proxy comes first.
  EXPECT_EQ(interfaces(), (std::vector<std::u16string>{u"p_x/remote_x", u"p_i/-"}));
}
