// The graph object base: pool allocation, the 1-based pointer array, list
// nodes, the text holder with its order and syntax escape, and the seam to
// report items.
#include "engine/graph/bgrobject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graph/bgrseams.h"

namespace {

// Member order matters here: the initializer of pool reads storage, so storage has to be declared
// first. The destructor ends only the storage.
struct Pool {
  kvstg_context* storage = kvstg_begin(0);
  kvstg_pool* pool = kvstg_new_pool(storage);
  ~Pool() { kvstg_end(storage); }
  BGROwner owner() const { return {storage, pool}; }
};

// Reads through Get alone, from 1 to Count, so a gap in the array shows up as 0 in the compared
// list.
std::vector<std::intptr_t> Contents(const BGRPtrArray& a) {
  std::vector<std::intptr_t> out;
  for (std::int32_t p = 1; p <= a.Count(); ++p) out.push_back(reinterpret_cast<std::intptr_t>(a.Get(p)));
  return out;
}

// Turns small numbers into pointers that are compared but never followed; the array is only asked
// to keep them.
void* P(std::intptr_t n) { return reinterpret_cast<void*>(n); }

TEST(GraphPtrArray, PositionsAreOneBasedAndGrowInSteps) {
  Pool pool;
  BGRPtrArray* a = bgrNew<BGRPtrArray>(pool.owner());
  ASSERT_NE(a, nullptr);
  // Position 0 means append for Insert, and the result is the new element's position: 1, 2, 3.
  for (std::intptr_t n = 1; n <= 3; ++n) EXPECT_EQ(a->Insert(P(n), 0), n);
  EXPECT_EQ(a->Capacity(), 25);
  // Past the count: the positions between stay null.
  EXPECT_EQ(a->Insert(P(7), 7), 7);
  EXPECT_EQ(Contents(*a), (std::vector<std::intptr_t>{1, 2, 3, 0, 0, 0, 7}));
  // Inside: the rest moves up.
  EXPECT_EQ(a->Insert(P(9), 2), 2);
  EXPECT_EQ(Contents(*a), (std::vector<std::intptr_t>{1, 9, 2, 3, 0, 0, 0, 7}));
  // Set past the count extends it from 8 to 26. That is one more than 25 slots hold, so the
  // capacity goes up by another 25.
  EXPECT_EQ(a->Set(26, P(26)), 26);
  EXPECT_EQ(a->Capacity(), 50);
  EXPECT_EQ(a->Count(), 26);
  // Out of range never touches memory.
  EXPECT_EQ(a->Get(0), nullptr);
  EXPECT_EQ(a->Get(27), nullptr);
  // Position 0 means append only for Insert; Set refuses it with 0, while Remove and Swap answer
  // -1.
  EXPECT_EQ(a->Set(0, P(1)), 0);
  EXPECT_EQ(a->Remove(0), -1);
  EXPECT_EQ(a->Remove(27), -1);
  EXPECT_EQ(a->Swap(0, 1), -1);
  // Takes out the 9 at position 2. All behind it moves down by one, so the 26 is next found at 25.
  EXPECT_EQ(a->Remove(2), 0);
  EXPECT_EQ(a->Count(), 25);
  EXPECT_EQ(a->Get(2), P(2));
  EXPECT_EQ(a->Get(25), P(26));
  // Swap grows to the larger position.
  EXPECT_EQ(a->Swap(1, 30), 0);
  // The count went from 25 to 30, the 1 moved to position 30, and the null of that new position
  // came back to position 1.
  EXPECT_EQ(a->Count(), 30);
  EXPECT_EQ(a->Get(30), P(1));
  EXPECT_EQ(a->Get(1), nullptr);

  BGRPtrArray* copy = bgrNew<BGRPtrArray>(pool.owner(), *a);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Contents(*copy), Contents(*a));
  a->Clear();
  EXPECT_EQ(a->Count(), 0);
  EXPECT_EQ(a->Get(1), nullptr);
  // The copy has its own slots: clearing the source leaves it as it was.
  EXPECT_EQ(copy->Get(30), P(1));
  bgrDelete(copy);
  bgrDelete(a);
}

TEST(GraphPtrArray, RemovingTheOnlyElementAndSorting) {
  Pool pool;
  BGRPtrArray* a = bgrNew<BGRPtrArray>(pool.owner());
  a->Insert(P(5), 0);
  EXPECT_EQ(a->Remove(1), 0);
  EXPECT_EQ(a->Count(), 0);
  // A null can be stored like any other element: the result is the position, although Get then
  // answers the same as for an empty place.
  EXPECT_EQ(a->Set(1, nullptr), 1);
  EXPECT_EQ(a->Get(1), nullptr);
  a->Clear();
  for (std::intptr_t n : {4, 1, 3, 2}) a->Insert(P(n), 0);
  // The comparison gives -1, 0 or 1; the last two come from x != y converted to a number.
  a->Sort([](void* x, void* y) -> std::int32_t {
    return reinterpret_cast<std::intptr_t>(x) < reinterpret_cast<std::intptr_t>(y) ? -1 : x != y;
  });
  EXPECT_EQ(Contents(*a), (std::vector<std::intptr_t>{1, 2, 3, 4}));
  std::int32_t descending = -1;
  // This form of Sort hands the context pointer to the comparison as first argument. With d = -1 a
  // smaller x gives 1 and so goes behind.
  a->Sort(
      [](void* c, void* x, void* y) -> std::int32_t {
        const auto d = *static_cast<std::int32_t*>(c);
        return reinterpret_cast<std::intptr_t>(x) < reinterpret_cast<std::intptr_t>(y) ? -d : x == y ? 0 : d;
      },
      &descending);
  EXPECT_EQ(Contents(*a), (std::vector<std::intptr_t>{4, 3, 2, 1}));
  bgrDelete(a);
}

TEST(GraphListNode, LinksUnlinksAndReleases) {
  Pool pool;
  BGRListNode* head = nullptr;
  BGRListNode* b = bgrNew<BGRListNode>(pool.owner());
  BGRListNode* c = bgrNew<BGRListNode>(pool.owner());
  BGRListNode* a = bgrNew<BGRListNode>(pool.owner());
  BGRListNode* d = bgrNew<BGRListNode>(pool.owner());
  b->LinkAtTail(&head);
  c->LinkAtTail(&head);
  a->LinkAtHead(&head);
  d->LinkAfter(c);
  // Walks forward and checks each back link on the way, so a node joined in one direction only is
  // noticed.
  auto order = [&] {
    std::vector<BGRListNode*> out;
    for (BGRListNode* n = head; n; n = n->next) {
      if (n->next) {
        EXPECT_EQ(n->next->previous, n);
      }
      out.push_back(n);
    }
    return out;
  };
  EXPECT_EQ(order(), (std::vector<BGRListNode*>{a, b, c, d}));
  // A new node starts with one reference, so the first AddRef gives 2 and two releases are needed
  // to reach 0.
  EXPECT_EQ(a->AddRef(), 2);
  EXPECT_EQ(a->Release(), 1);
  EXPECT_EQ(a->Release(), 0);  // the first node goes: the head moves on
  EXPECT_EQ(head, b);
  EXPECT_EQ(head->previous, nullptr);
  BGRListNode* e = bgrNew<BGRListNode>(pool.owner());
  // Neither LinkBefore nor Release is given the head, yet both move it: a linked node has to know
  // its way back to it.
  e->LinkBefore(b);
  EXPECT_EQ(head, e);
  // Releasing a middle node joins its neighbours, b and d.
  EXPECT_EQ(c->Release(), 0);
  EXPECT_EQ(order(), (std::vector<BGRListNode*>{e, b, d}));
  // Goes over a fixed list of pointers, since next can't be read from a node already released.
  for (BGRListNode* n : {e, b, d}) n->Release();
  EXPECT_EQ(head, nullptr);
}

std::u16string Of(BGRString& s) { return s.Text(); }

TEST(GraphString, AppendsSetsAndOrders) {
  Pool pool;
  BGRString* s = bgrNew<BGRString>(pool.owner(), u"ab");
  BGRString* none = bgrNew<BGRString>(pool.owner());
  BGRString* none2 = bgrNew<BGRString>(pool.owner());
  BGRString* empty = bgrNew<BGRString>(pool.owner(), u"");
  s->Append(*none);
  s->Append(static_cast<const char16_t*>(nullptr));
  s->Append(u"cd");
  EXPECT_EQ(Of(*s), u"abcd");
  EXPECT_EQ(s->Length(), 4);
  // Set from the holder's own texts keeps them.
  s->SetDerived(u"derived");
  // Both arguments point into the holder itself. Passing the derived text does not make it the raw
  // one: the text is still "abcd" afterwards.
  s->Set(s->Derived());
  s->Set(s->Raw());
  EXPECT_EQ(Of(*s), u"abcd");
  BGRString* copy = bgrNew<BGRString>(pool.owner(), *s);
  EXPECT_EQ(Of(*copy), u"abcd");
  s->Set(nullptr);
  EXPECT_EQ(s->Raw(), nullptr);
  EXPECT_EQ(s->Derived(), nullptr);

  // A holder without text sorts before one with an empty text, and two without text are equal.
  // This has to be checked before Text is called on none, which gives it an empty text.
  EXPECT_TRUE(bgrStringLess(*none, *empty));
  EXPECT_FALSE(bgrStringLess(*none, *none2));
  EXPECT_FALSE(bgrStringGreater(*none, *none2));
  EXPECT_TRUE(bgrStringGreater(*copy, *empty));
  EXPECT_TRUE(bgrStringLess(*empty, *copy));
  // Text makes the empty text on demand.
  EXPECT_EQ(Of(*none), u"");
  EXPECT_FALSE(bgrStringLess(*none, *empty));
  for (BGRObject* o : std::initializer_list<BGRObject*>{s, none, none2, empty, copy}) bgrDelete(o);
}

TEST(GraphString, SyntaxEscape) {
  // The size counts units including the closing zero: "abc" just fits in 4, while ab and a quote
  // need 5 because the quote becomes two. A failure with -3 leaves an empty text.
  struct Case {
    const char16_t* text;
    std::int32_t size;
    std::int32_t result;
    std::u16string out;
  } cases[] = {
      {u"plain", 16, 0, u"plain"},
      {u"say \"hi\" ~ c:\\x", 32, 0, u"say ~\"hi~\" ~~ c:~\\x"},
      {u"abc", 4, 0, u"abc"},
      {u"abcd", 4, -3, u""},
      {u"ab\"", 4, -3, u""},  // the tilde needs the last unit
      {u"", 1, 0, u""},
  };
  for (const Case& c : cases) {
    char16_t buffer[64];
    // Filled with a visible character, so that an empty result must have been written by the call.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(bgrSyntaxEscape(c.text, buffer, c.size), c.result) << std::string(c.text, c.text + 1);
    EXPECT_EQ(std::u16string(buffer), c.out);
  }
  char16_t buffer[4];
  EXPECT_EQ(bgrSyntaxEscape(nullptr, buffer, 4), -1);
  EXPECT_EQ(bgrSyntaxEscape(u"a", nullptr, 4), -1);
  EXPECT_EQ(bgrSyntaxEscape(u"a", buffer, 0), -2);
}

// A report stand-in that records the item reads it answers.
struct RecordingItems {
  // Static because the table takes a plain function without a context. The test expects exactly
  // one entry, so other reads recorded here would break it.
  static inline std::vector<std::string> calls;
  static std::int32_t GetString(kvgraph::ReportHandle, std::int32_t row, std::int16_t column, char16_t* buffer,
                                std::int32_t size) {
    calls.push_back("string " + std::to_string(row) + " " + std::to_string(column) + " " + std::to_string(size));
    const std::u16string text = u"item text";
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    // An arbitrary number, to show that ReadItem hands the result through unchanged.
    return 7;
  }
};

TEST(GraphString, ReadsReportItemsThroughTheSeam) {
  Pool pool;
  BGRString* s = bgrNew<BGRString>(pool.owner(), u"old");
  // Until the engine's item interface is there, a read fails and says so.
  EXPECT_EQ(s->ReadItem(P(1), 2, 3), -1);
  // The failed read also drops the former text "old".
  EXPECT_EQ(Of(*s), u"");
  kvgraph::ItemOperations fake = kvgraph::missing_items();
  // Only the string read is replaced; the other entries keep their failing functions.
  fake.rpGetItemString = RecordingItems::GetString;
  const kvgraph::ItemOperations* previous = kvgraph::install_items(&fake);
  EXPECT_EQ(s->ReadItem(P(1), 2, 3), 7);
  EXPECT_EQ(Of(*s), u"item text");
  EXPECT_EQ(RecordingItems::calls, (std::vector<std::string>{"string 2 3 1024"}));
  // The table is a local of this test, so the former one goes back before it ends. The reads below
  // then get the failing values again.
  kvgraph::install_items(previous);
  double d = 1;
  EXPECT_EQ(kvgraph::items().rpGetItemDouble(P(1), 1, 1, &d), -5);
  EXPECT_EQ(kvgraph::items().rpGetColumnType(P(1), 1), 65531);
  bgrDelete(s);
}

}  // namespace
