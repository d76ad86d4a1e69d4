#include "vm/objmgr/obbuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/libfile/lmi.h"
#include "tools/libbuilder/library.h"
#include "vm/objmgr/ob_records_testing.h"

namespace {

using kvbuild::Bytes;

class Builders : public obtest::RecordTest {
 protected:
  static constexpr const char16_t* kFirst = u"Q:\\first.kvl";
  static constexpr const char16_t* kSecond = u"Q:\\second.kvl";
  static constexpr const char16_t* kTarget = u"Q:\\all.kvd";
  // A library of plain entries of those names.
  void library(const char16_t* path, const std::vector<std::u16string>& names) {
    std::string error;
    auto w = kvbuild::LibraryWriter::open(path, &error);
    ASSERT_TRUE(w) << error;
    for (const auto& n : names) ASSERT_EQ(w->write_entry(n, Bytes{1, 2, 3}), 0);
  }
  std::vector<std::u16string> names(const char16_t* path) {
    auto listed = kvbuild::list_library(path);
    std::vector<std::u16string> out = listed.value_or(std::vector<std::u16string>{});
    std::sort(out.begin(), out.end());
    return out;
  }
  bool exists(const char16_t* path) { return kvbuild::list_library(path).has_value(); }
};

TEST_F(Builders, ALibraryBuildCopiesAllButPropertiesAndScriptSources) {
  library(kFirst, {u"a.udo", u"a.sru", u"a.prp", u"p.srp", u"q.srq", u"w.win", u"r.rpo"});
  std::vector<std::u16string> seen;
  OB_BUILD_REQUEST r{};
  r.target = kTarget;
  r.source = kFirst;
  static std::vector<std::u16string>* sink = nullptr;
  sink = &seen;
  r.progress = [](OB_BUILD_REQUEST* q) -> std::int32_t {
    sink->push_back(q->progressName ? q->progressName : u"-");
    return 1;
  };
  EXPECT_EQ(ob_create_library(c_, &r), 1);
  EXPECT_EQ(names(kTarget), (std::vector<std::u16string>{u"a.udo", u"p.srp", u"q.srq", u"r.rpo", u"w.win"}));
  EXPECT_EQ(seen.size(), 6u) << "the start and each copied entry";

  // The progress callback cancels: the build fails, what was copied stays.
  LMI_DeleteLibrary(storage_, kTarget);
  r.progress = [](OB_BUILD_REQUEST*) -> std::int32_t { return 0; };
  EXPECT_EQ(ob_create_library(c_, &r), 0);
  EXPECT_TRUE(exists(kTarget));
  r.source = u"Q:\\missing.kvl";
  EXPECT_EQ(ob_create_library(c_, &r), 0) << "a library that cannot be listed";
}

TEST_F(Builders, AConsolidatedLibraryListsItsDuplicates) {
  library(kFirst, {u"a.udo", u"b.fun"});
  library(kSecond, {u"a.udo", u"c.win"});
  const char16_t* libs[] = {kFirst, kSecond};
  const std::int32_t kinds[] = {4, 4};
  char16_t* warning = nullptr;
  EXPECT_EQ(ob_create_consolidated_library(c_, kTarget, 2, libs, kinds, 0, nullptr, nullptr, nullptr, nullptr,
                                           &warning),
            1);
  EXPECT_EQ(names(kTarget), (std::vector<std::u16string>{u"a.udo", u"b.fun", u"c.win"}));
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(std::u16string(warning),
            u"Warning: The following Duplicate Objects were found and not included in the generated KVD:\r\n"
            u"a.udo (Q:\\second.kvl)\r\n");

  // Many duplicates with long names: lines stop before the text reaches 8192 bytes.
  std::vector<std::u16string> many;
  for (int i = 0; i < 200; ++i) many.push_back(u"a_rather_long_object_name_number_" + std::u16string(1, u'a' + i % 26) +
                                              std::u16string(1, u'a' + i / 26) + u".udo");
  LMI_DeleteLibrary(storage_, kFirst);
  LMI_DeleteLibrary(storage_, kSecond);
  LMI_DeleteLibrary(storage_, kTarget);
  library(kFirst, many);
  library(kSecond, many);
  EXPECT_EQ(ob_create_consolidated_library(c_, kTarget, 2, libs, kinds, 0, nullptr, nullptr, nullptr, nullptr,
                                           &warning),
            1);
  const std::u16string text(warning);
  EXPECT_LT((text.size() + 1) * 2, 8192u);
  EXPECT_GT(text.size() * 2, 8192u - 120u) << "filled up to the cap";
  EXPECT_EQ(text.substr(text.size() - 2), u"\r\n") << "whole lines only";
}

TEST_F(Builders, KindsOfConsolidatedLibrariesAndTheirFailures) {
  library(kFirst, {u"a.udo", u"r.rpo", u"p.srp", u"q.srq", u"u.sru"});
  library(u"Q:\\own.kvd", {u"x.udo"});
  // Kind 3: Rowpane objects, pipelines and queries; kind 0: a library of its own.
  const char16_t* libs[] = {kFirst, u"Q:\\own.kvd"};
  const std::int32_t kinds[] = {3, 0};
  char16_t** generated = nullptr;
  std::uint32_t count = 0;
  EXPECT_EQ(ob_create_consolidated_library(c_, kTarget, 2, libs, kinds, 0, nullptr, nullptr, &generated, &count,
                                           nullptr),
            1);
  EXPECT_EQ(names(kTarget), (std::vector<std::u16string>{u"p.srp", u"q.srq", u"r.rpo"}));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::u16string(generated[0]), u"Q:\\own.kvd");
  EXPECT_EQ(names(u"Q:\\own.kvd"), std::vector<std::u16string>{u"x.udo"}) << "its own path: not deleted first";
  KvHeap_free(generated[0]);
  KvHeap_free(generated);

  // A kind-0 library whose generated name differs only in case is not deleted either.
  LMI_DeleteLibrary(storage_, kTarget);
  const char16_t* upper[] = {u"Q:\\OWN.kvd"};
  const std::int32_t zero[] = {0};
  EXPECT_EQ(ob_create_consolidated_library(c_, nullptr, 1, upper, zero, 0, nullptr, nullptr, nullptr, nullptr,
                                           nullptr),
            1);
  EXPECT_EQ(names(u"Q:\\own.kvd"), std::vector<std::u16string>{u"x.udo"});

  // A missing library ends at once; a failing build deletes its target.
  const char16_t* missing[] = {kFirst, u"Q:\\none.kvl"};
  EXPECT_EQ(ob_create_consolidated_library(c_, kTarget, 2, missing, kinds, 0, nullptr, nullptr, nullptr, nullptr,
                                           nullptr),
            0);
  EXPECT_FALSE(exists(kTarget));
  const char16_t* one[] = {kFirst};
  const std::int32_t linked[] = {1};
  EXPECT_EQ(ob_create_consolidated_library(c_, kTarget, 1, one, linked, 0, nullptr, nullptr, nullptr, nullptr,
                                           nullptr),
            0);
  EXPECT_FALSE(exists(kTarget));
  EXPECT_TRUE(exists(kFirst));
}

}  // namespace
