#include "vm/objmgr/obobject.h"

#include <gtest/gtest.h>

#include <vector>

#include "vm/objmgr/objapi.h"

namespace {

// Places that hold an instance pointer, as variables and fields do.
struct Holders {
  explicit Holders(OB_OBJECT* o, int n) : places(n, o) {}
  void** at(int i) { return &places[i]; }
  std::vector<void*> places;
};

TEST(ReferenceLists, GrowInStepsOf15) {
  OB_OBJECT_BASE o;
  EXPECT_EQ(o.capacity(), 0u) << "nothing before the first entry";
  Holders h(&o, 31);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(o.ob_reflist_add(h.at(i), 1, "t", 1), 0);
  EXPECT_EQ(o.capacity(), 15u);
  o.ob_reflist_add(h.at(15), 0, "t", 2);
  EXPECT_EQ(o.capacity(), 30u) << "the sixteenth grows the room to 30";
  EXPECT_EQ(o.entryCount(), 16);
  EXPECT_EQ(o.strongCount(), 1);
  o.ob_reflist_add(h.at(0), 1, "t", 3);
  EXPECT_EQ(o.entryCount(), 17) << "a place may be registered twice";
}

TEST(ReferenceLists, RemoveUpdateClearAndMove) {
  OB_OBJECT_BASE o, other;
  Holders h(&o, 4);
  o.ob_reflist_add(h.at(0), 1, nullptr, 0);
  o.ob_reflist_add(h.at(1), 0, nullptr, 0);
  o.ob_reflist_add(h.at(2), 1, nullptr, 0);
  struct Step {
    const char* what;
    std::int32_t (*run)(OB_OBJECT&, Holders&);
    std::int32_t result, entries, strong;
  } steps[] = {
      {"remove a strong entry", [](OB_OBJECT& x, Holders& k) { return x.ob_reflist_remove(k.at(1)); }, 0, 2, 0},
      {"remove an unknown place", [](OB_OBJECT& x, Holders& k) { return x.ob_reflist_remove(k.at(3)); },
       static_cast<std::int32_t>(0x80004005u), 2, 0},
      {"update to a new place", [](OB_OBJECT& x, Holders& k) { return x.ob_reflist_update(k.at(0), k.at(3)); }, 0, 2, 0},
      {"update an unknown place", [](OB_OBJECT& x, Holders& k) { return x.ob_reflist_update(k.at(1), k.at(0)); },
       static_cast<std::int32_t>(0x80004005u), 2, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.run(o, h), s.result) << s.what;
    EXPECT_EQ(o.entryCount(), s.entries) << s.what;
    EXPECT_EQ(o.strongCount(), s.strong) << s.what;
  }
  EXPECT_EQ(h.places[1], nullptr) << "a removed place that pointed here is cleared";
  EXPECT_EQ(o.entries()[1].place, h.at(2)) << "the last entry filled the gap";
  EXPECT_EQ(o.entries()[0].place, h.at(3)) << "the updated entry";

  // An old place that no longer points here changes nothing.
  h.places[3] = &other;
  EXPECT_EQ(o.ob_reflist_update(h.at(3), h.at(0)), 0);
  EXPECT_EQ(o.entries()[0].place, h.at(3));
  h.places[3] = &o;

  // Moving: every holder points to the other instance, whose list takes the entries.
  other.ob_reflist_add(h.at(0), 0, nullptr, 0);
  h.places[0] = &other;
  EXPECT_EQ(o.moveReferencesTo(&other), 0);
  EXPECT_EQ(o.entryCount(), 0);
  EXPECT_EQ(o.capacity(), 0u);
  EXPECT_EQ(other.entryCount(), 3);
  EXPECT_EQ(other.strongCount(), 1);
  EXPECT_EQ(h.places[2], &other);
  EXPECT_EQ(h.places[3], &other);

  // Clearing drops all entries and clears the places that still point here.
  h.places[2] = nullptr;
  EXPECT_EQ(other.ob_reflist_clear(), 0);
  EXPECT_EQ(other.entryCount(), 0);
  EXPECT_EQ(other.strongCount(), 0);
  EXPECT_EQ(h.places[0], nullptr);
  EXPECT_EQ(h.places[3], nullptr);
}

// A place registered twice: each removal takes its first entry, and the last
// entry fills the gap, so that the strength left is the later entry's.
TEST(ReferenceLists, APlaceRegisteredTwiceLosesItsFirstEntryFirst) {
  struct Case {
    const char* what;
    std::int32_t firstLocal, laterLocal;  // the twice-registered place's entries, first and later
    std::int32_t strongAfter;             // with the other holder's strong entry
  } cases[] = {
      {"a weak entry, then a strong one", 1, 0, 2},
      {"a strong entry, then a weak one", 0, 1, 1},
      {"two strong entries", 0, 0, 2},
  };
  for (const Case& c : cases) {
    OB_OBJECT_BASE o;
    Holders h(&o, 2);
    o.ob_reflist_add(h.at(0), c.firstLocal, nullptr, 0);
    o.ob_reflist_add(h.at(1), 0, nullptr, 0);
    o.ob_reflist_add(h.at(0), c.laterLocal, nullptr, 0);
    ASSERT_EQ(o.ob_reflist_remove(h.at(0)), 0) << c.what;
    EXPECT_EQ(o.entryCount(), 2) << c.what;
    EXPECT_EQ(o.strongCount(), c.strongAfter) << c.what;
    EXPECT_EQ(o.entries()[0].place, h.at(0)) << c.what << ": the later entry filled the gap";
    EXPECT_EQ(o.entries()[0].strong, c.laterLocal ? 0 : 1) << c.what;
    EXPECT_EQ(o.entries()[1].place, h.at(1)) << c.what;
    EXPECT_EQ(o.entries()[2].place, nullptr) << c.what << ": the freed slot is empty";
    EXPECT_EQ(h.places[0], nullptr) << c.what;
    ASSERT_EQ(o.ob_reflist_remove(h.at(0)), 0) << c.what;
    EXPECT_EQ(o.entryCount(), 1) << c.what;
    EXPECT_EQ(o.strongCount(), 1) << c.what;
    EXPECT_EQ(o.ob_reflist_remove(h.at(0)), static_cast<std::int32_t>(0x80004005u)) << c.what;
  }
}

}  // namespace
