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

// A call's hold of its instance is appended and taken back as add and
// remove would do it, with the hold last or not: the list, its counts and
// the hold's place come out the same as on an instance that took the same
// steps through ob_reflist_add and ob_reflist_remove.
TEST(ReferenceLists, ACallsHoldIsTakenBackAsARemoveTakesIt) {
  struct Case {
    const char* what;
    int before;  // holders registered before the hold (15 fills the first room)
    int during;  // holders the call registers after it, standing at its end
    int gone;    // of those, the ones the call took back itself
  } cases[] = {
      {"the hold alone", 0, 0, 0},
      {"the hold after strong and weak holders", 3, 0, 0},
      {"the hold grows a full list", 15, 0, 0},
      {"holders the call registered still stand", 2, 2, 0},
      {"holders the call registered and took back", 2, 3, 3},
  };
  for (const Case& c : cases) {
    OB_OBJECT_BASE fast, plain;
    Holders hf(&fast, c.before + c.during), hp(&plain, c.before + c.during);
    void* holdFast = &fast;
    void* holdPlain = &plain;
    for (int i = 0; i < c.before; ++i) {
      fast.ob_reflist_add(hf.at(i), i % 2, nullptr, 0);
      plain.ob_reflist_add(hp.at(i), i % 2, nullptr, 0);
    }
    ASSERT_EQ(fast.ob_reflist_hold(&holdFast), 0) << c.what;
    plain.ob_reflist_add(&holdPlain, 0, nullptr, 0);
    for (int i = c.before; i < c.before + c.during; ++i) {
      fast.ob_reflist_add(hf.at(i), 0, nullptr, 0);
      plain.ob_reflist_add(hp.at(i), 0, nullptr, 0);
    }
    for (int i = c.before + c.during - c.gone; i < c.before + c.during; ++i) {
      fast.ob_reflist_remove(hf.at(i));
      plain.ob_reflist_remove(hp.at(i));
    }
    EXPECT_EQ(fast.strongCount(), plain.strongCount()) << c.what << ": while held";
    ASSERT_EQ(fast.ob_reflist_let_go(&holdFast), 0) << c.what;
    ASSERT_EQ(plain.ob_reflist_remove(&holdPlain), 0) << c.what;
    EXPECT_EQ(holdFast, nullptr) << c.what << ": the hold's place is cleared";
    ASSERT_EQ(fast.entryCount(), plain.entryCount()) << c.what;
    EXPECT_EQ(fast.strongCount(), plain.strongCount()) << c.what;
    EXPECT_EQ(fast.capacity(), plain.capacity()) << c.what;
    // A place as the holder's number: -1 for none, -2 for any other.
    auto holder = [](Holders& h, void** place) {
      for (std::size_t i = 0; i < h.places.size(); ++i) {
        if (place == h.at(static_cast<int>(i))) return static_cast<int>(i);
      }
      return place ? -2 : -1;
    };
    for (int i = 0; i < fast.entryCount() + 1 && i < static_cast<int>(fast.capacity()); ++i) {
      EXPECT_EQ(holder(hf, fast.entries()[i].place), holder(hp, plain.entries()[i].place)) << c.what << ": entry " << i;
      EXPECT_EQ(fast.entries()[i].strong, plain.entries()[i].strong) << c.what << ": entry " << i;
    }
    EXPECT_EQ(fast.ob_reflist_let_go(&holdFast), static_cast<std::int32_t>(0x80004005u)) << c.what << ": no second time";
  }
}

}  // namespace
