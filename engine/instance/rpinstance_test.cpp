#include "engine/instance/rpinstance.h"
#include "engine/instance/rpgraphobject_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/dbi/dbi.h"
#include "base/decimal/shdec.h"
#include "base/memory/kvstg.h"
#include "base/runtime_env/runtime_env.h"
#include "base/strings/kvstgstr.h"
#include "engine/api/window_fixture.h"
#include "engine/buildvariant.h"
#include "engine/data/recorddataexpr.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/retrieve/rpwebservice.h"
#include "engine/data/rpgroup.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/expr/util/rplayout.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/storage/storage.h"
#include "platform/ui/msgbox.h"
#include "platform/user/testing/testing.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"

namespace {

namespace usr = kvp::usr;
using kvp::HWND;
using kvp::LPARAM;
using kvp::LRESULT;
using kvp::WPARAM;

const std::u16string kReport =
    Def(u"table(column=(type=char(20) name=note dbname=\"note\") retrieve=\"select note from t\")");

struct Delivery {
  void* window;
  std::uint32_t message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
  void* session;
  std::intptr_t slot0;
};
std::vector<Delivery> g_deliveries;
// What the callback does besides recording: answer through rpSetRC, or
// destroy the data store.
std::int32_t g_answer = 0;
RPInstance* g_destroy = nullptr;

std::intptr_t callback(void* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam, void* session,
                       void*) {
  std::intptr_t* area = rpGetNotifyArgs(nullptr, g_destroy);
  g_deliveries.push_back({window, message, wParam, lParam, session, area ? area[0] : -1});
  return 99;  // never the answer
}

class Instance : public ReportWindowTest {
 protected:
  void SetUp() override {
    ReportWindowTest::SetUp();
    g_deliveries.clear();
    g_answer = 0;
    g_destroy = nullptr;
  }
  RPInstance* Compile() {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(kReport.c_str(), error, nullptr, 0);
    EXPECT_NE(r, nullptr) << Ascii(error);
    made_.push_back(r);
    return r;
  }
  RPInstance* DataStore() {
    RPInstance* r = Compile();
    rpSetDataStoreHWndBehavior(0);
    EXPECT_EQ(rpCreateWindow(nullptr, u"", RP_CSTYLE_DATASTORE, 0, 0, 100, 100, nullptr, 0, nullptr, r), nullptr);
    rpSetDataStoreHWndBehavior(1);
    return r;
  }
};

// ---------------------------------------------------------------- lifecycle

TEST_F(Instance, DataStoreBehaviourDecidesWhetherAWindowIsMade) {
  RPInstance* store = DataStore();
  EXPECT_EQ(store->window, nullptr);
  EXPECT_TRUE(store->style & RP_CSTYLE_DATASTORE);
  EXPECT_EQ(rpInstanceIsValid(store, nullptr), 1);

  RPInstance* windowed = Compile();
  HWND parent = Parent();
  void* w = rpCreateWindow(nullptr, u"", RP_CSTYLE_DATASTORE | kvp::WS_CHILD, 0, 0, 100, 50, parent, 7, nullptr,
                           windowed);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(usr::get_class_name(static_cast<HWND>(w)), std::u16string(kvengine::kReportClass));
  EXPECT_EQ(windowed->window, w);
  EXPECT_EQ(rpInstanceIsValid(windowed, w), 1);
  EXPECT_EQ(rpInstanceOfWindow(w), windowed);
  EXPECT_EQ(rpCreateWindow(nullptr, u"", 0, 0, 0, 1, 1, parent, 1, nullptr, nullptr), nullptr);
}

TEST_F(Instance, FirstLayoutHappensAtTheFinalSize) {
  struct Case {
    std::int32_t width, height;
    bool moved;
  } cases[] = {{200, 80, true}, {0, 80, false}, {kvp::CW_USEDEFAULT, 80, false}, {200, 0, false}};
  HWND parent = Parent();
  for (const Case& c : cases) {
    RPInstance* r = Compile();
    kvp::testing::MessageLog log;
    void* w = rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, c.width, c.height, parent, 1, nullptr, r);
    ASSERT_NE(w, nullptr);
    std::vector<std::pair<int, int>> sizes;
    for (const auto& call : log.calls())
      if (call.window == w && call.message == kvp::WM_SIZE)
        sizes.push_back({static_cast<int>(call.lParam & 0xFFFF), static_cast<int>((call.lParam >> 16) & 0xFFFF)});
    const bool wider = !sizes.empty() && std::find(sizes.begin(), sizes.end(),
                                                   std::make_pair(c.width + 5, c.height)) != sizes.end();
    EXPECT_EQ(wider, c.moved) << c.width << "x" << c.height;
    if (c.moved) {
      EXPECT_EQ(sizes.back(), std::make_pair(c.width, c.height));
    }
  }
}

TEST_F(Instance, RefreshTimerRunsAtMostOnceAMinute) {
  HWND parent = Parent();
  for (std::int32_t interval : {0, 90000, 5000}) {
    RPInstance* r = Compile();
    r->chain386 = r;  // time-dependent content
    r->timerInterval = interval;
    ASSERT_NE(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 10, 10, parent, 1, nullptr, r), nullptr);
    EXPECT_EQ(r->timerRunning, interval == 5000 ? 5000u : 60000u) << interval;
  }
  RPInstance* store = Compile();
  store->chain386 = store;
  ASSERT_EQ(store->report->Init(), 1);
  EXPECT_EQ(store->timerInterval, 60000);
  EXPECT_EQ(store->timerRunning, 0u);  // no window, no timer
}

TEST_F(Instance, InitCompletesAWindowlessStore) {
  RPInstance* r = Compile();
  r->style = RP_CSTYLE_CHILD;
  ASSERT_EQ(r->report->Init(), 1);
  EXPECT_EQ(r->charWidth, 16);
  EXPECT_EQ(r->charHeight, 10);
  for (std::int16_t dpi : {r->dpiX, r->dpiX2, r->dpiY, r->dpiY2}) EXPECT_EQ(dpi, 96);
  EXPECT_EQ(r->eventFlags[0], ~0u);
  EXPECT_EQ(r->eventFlags[1], ~0u);
  EXPECT_EQ(r->decimalChar, rpModule().decimalChar);
  EXPECT_EQ(r->style, RP_CSTYLE_CHILD | RP_CSTYLE_ROWFOCUS | RP_CSTYLE_DATASTORE);
  EXPECT_NE(r->dataTable->primaryBuffer, nullptr);

  RPInstance* untagged = Compile();
  untagged->tag[0] = 'x';
  EXPECT_EQ(untagged->report->Init(), 0);
  EXPECT_FALSE(rpLiveContains(untagged));
  untagged->tag[0] = 'k';
  EXPECT_EQ(rpFree(untagged), 1);
  EXPECT_EQ(rpFree(nullptr), 0);
}

TEST_F(Instance, DestroyedInstancesAreNeverReadAgain) {
  RPInstance* store = DataStore();
  store->report->Destroy();
  // The record's storage is gone: validity comes from the registry.
  EXPECT_EQ(rpInstanceIsValid(store, nullptr), 0);
  EXPECT_EQ(rpSetRC(nullptr, 1, store), -5);
  EXPECT_EQ(rpGetNotifyArgs(nullptr, store), nullptr);
  EXPECT_FALSE(rpDataServices().InstanceAlive(store));

  HWND parent = Parent();
  RPInstance* windowed = Compile();
  void* w = rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 10, 10, parent, 1, nullptr, windowed);
  usr::set_prop(static_cast<HWND>(w), u"Rowpane_Control_Property", windowed);
  windowed->report->Destroy();
  ASSERT_TRUE(usr::is_window(static_cast<HWND>(w)));
  EXPECT_EQ(usr::get_prop(static_cast<HWND>(w), u"Rowpane_Control_Property"), nullptr);
  EXPECT_EQ(usr::get_window_long_ptr(static_cast<HWND>(w), 0), 0);
  EXPECT_EQ(rpInstanceIsValid(windowed, w), 0);
  usr::destroy_window(static_cast<HWND>(w));  // no second teardown

  RPInstance* third = Compile();
  void* w3 = rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 10, 10, parent, 1, nullptr, third);
  usr::destroy_window(static_cast<HWND>(w3));  // the window's end tears the instance down
  EXPECT_FALSE(rpLiveContains(third));
}

// ---------------------------------------------------------------- notifications

TEST_F(Instance, DataStoreCallbackGetsNoWindowAndTheCodeInTheHighWord) {
  RPInstance* r = DataStore();
  ASSERT_EQ(DS_SetNotifyFunc(r, callback), 0);
  EXPECT_EQ(DS_SetNotifyFunc(nullptr, callback), 0);
  g_destroy = r;
  r->notifyArgs[0] = 42;
  EXPECT_EQ(r->report->NotifyOwner(768), 0);
  ASSERT_EQ(g_deliveries.size(), 1u);
  const Delivery& d = g_deliveries[0];
  EXPECT_EQ(d.window, nullptr);
  EXPECT_EQ(d.lParam, 0);
  EXPECT_EQ(d.message, kvp::WM_COMMAND);
  EXPECT_EQ(d.wParam, 768u << 16);
  EXPECT_EQ(d.slot0, 42);             // the owner read the area ...
  EXPECT_EQ(r->notifyArgs[0], 0);     // ... which is cleared after delivery
  g_destroy = nullptr;

  // While a query-mode switch runs only the callback hears, with the code
  // in both halves.
  HWND parent = Parent();
  std::vector<std::uint32_t> commands;
  kvp::testing::set_window_handler(parent, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (m == kvp::WM_COMMAND) commands.push_back(static_cast<std::uint32_t>(wp));
    return std::nullopt;
  });
  RPInstance* windowed = Compile();
  void* w = rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 10, 10, parent, 33, nullptr, windowed);
  ASSERT_NE(w, nullptr);
  windowed->notifyFunc = callback;
  g_deliveries.clear();
  windowed->stateFlags |= RP_STATE_QUERY_SWITCHING;
  windowed->report->NotifyOwner(2048);
  EXPECT_TRUE(commands.empty());
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].wParam, (2048u << 16) | 2048u);
  windowed->stateFlags &= ~RP_STATE_QUERY_SWITCHING;

  // Otherwise the parent hears with the control id, and the callback not.
  g_deliveries.clear();
  windowed->report->NotifyOwner(2048);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], (2048u << 16) | 33u);
  EXPECT_TRUE(g_deliveries.empty());
}

TEST_F(Instance, OwnerByPropertyAndAnswersOnlyThroughSetRC) {
  HWND parent = Parent();
  HWND other = Parent();
  std::vector<std::uint32_t> atOther;
  std::int32_t answer = 0;
  bool returnValue = false;
  kvp::testing::set_window_handler(other, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (m != kvp::WM_COMMAND) return std::nullopt;
    atOther.push_back(static_cast<std::uint32_t>(wp));
    if (answer) rpSetRC(reinterpret_cast<void*>(lp), answer, nullptr);
    return returnValue ? 5 : 0;  // a message result is never the answer
  });
  RPInstance* r = Compile();
  void* w = rpCreateWindow(nullptr, u"", kvp::WS_CHILD | RP_CSTYLE_OWNER_PROPERTY, 0, 0, 10, 10, parent, 33,
                           nullptr, r);
  ASSERT_NE(w, nullptr);
  usr::set_prop(static_cast<HWND>(w), u"rpprop", other);
  struct Case {
    std::int32_t answer;
    bool returnValue;
    std::int32_t expected;
  } cases[] = {{7, false, 7}, {0, true, 0}, {-3, true, -3}, {0, false, 0}};
  for (const Case& c : cases) {
    answer = c.answer;
    returnValue = c.returnValue;
    EXPECT_EQ(r->report->NotifyOwner(2050), c.expected);
    EXPECT_EQ(r->notifyAnswer, 0);  // never leaks into the next one
  }
  ASSERT_FALSE(atOther.empty());
  EXPECT_EQ(atOther[0], (2050u << 16) | 10u);
  EXPECT_EQ(rpSetRC(nullptr, 1, nullptr), -5);
}

TEST_F(Instance, OwnerDestroyingTheInstanceUnwindsTheArmedOperation) {
  const RPNotifyCallback destroying = [](void*, std::uint32_t, std::uintptr_t, std::intptr_t, void*,
                                         void*) -> std::intptr_t {
    g_destroy->report->Destroy();
    return 0;
  };
  RPInstance* r = DataStore();
  r->notifyFunc = destroying;
  g_destroy = r;
  bool after = false;
  // Armed: the operation is left at once and answers -1.
  EXPECT_EQ(rpArmed(r, [&] {
              r->report->NotifyOwner(770);
              after = true;
              return 0;
            }),
            -1);
  EXPECT_FALSE(after);
  EXPECT_FALSE(rpLiveContains(r));

  // Not armed: the sender answers -1.
  RPInstance* s = DataStore();
  s->notifyFunc = destroying;
  g_destroy = s;
  EXPECT_EQ(s->report->NotifyOwner(770), -1);

  // A nested armed operation puts the outer one back on the way out.
  RPInstance* t = DataStore();
  EXPECT_EQ(rpArmed(t, [&] {
              RPArmedCall* outer = t->errorJmpBuf;
              rpArmed(t, [] { return 0; });
              return t->errorJmpBuf == outer ? 1 : 0;
            }),
            1);
  EXPECT_EQ(t->errorJmpBuf, nullptr);
}

// A script run while the item error's box is up may destroy the report:
// the edit ends with the failure it gives for a lost report and touches
// nothing of it any more (the refused value's text went with its pool).
TEST_F(Instance, AReportDestroyedWhileAnItemErrorBoxIsUpEndsTheEdit) {
  const std::u16string report = Def(
      u"table(column=(type=number name=n dbname=\"n\") retrieve=\"select n from t\")\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"60\" tabsequence=10 name=n)");
  const struct {
    const char16_t* text;
    bool ownerRefuses;  // the owner answers 1 to the item change; else the text is no number
  } cases[] = {{u"9", true}, {u"not a number", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Ascii(c.text));
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(report.c_str(), error, nullptr, 0);
    ASSERT_NE(r, nullptr) << Ascii(error);
    made_.push_back(r);
    rpSetDataStoreHWndBehavior(0);
    rpCreateWindow(nullptr, u"", RP_CSTYLE_DATASTORE, 0, 0, 100, 100, nullptr, 0, nullptr, r);
    rpSetDataStoreHWndBehavior(1);
    ASSERT_TRUE(rpLiveContains(r));
    r->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
    ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
    RPDataTable* t = r->dataTable;
    ASSERT_GT(t->tabObjectCount, 0);
    t->currentRow = 0;
    t->currentColumn = 0;
    g_destroy = r;
    g_answer = c.ownerRefuses ? 1 : 0;
    r->notifyFunc = [](void*, std::uint32_t, std::uintptr_t, std::intptr_t, void*, void*) -> std::intptr_t {
      if (g_answer) rpSetRC(nullptr, g_answer, g_destroy);
      g_answer = 0;  // the item error that follows is not answered
      return 0;
    };
    r->eventFlags[0] = r->eventFlags[1] = ~0u;
    int boxes = 0;
    usr::set_message_box_responder([&](const usr::MessageBoxRecord&) {
      ++boxes;
      if (rpLiveContains(r)) r->report->Destroy();
      return kvp::IDOK;
    });
    rpTakeInstanceLost();
    EXPECT_EQ(t->tableObject->AcceptText(c.text, -1), 0);
    usr::set_message_box_responder({});
    EXPECT_EQ(boxes, 1);
    EXPECT_FALSE(rpLiveContains(r));
    rpTakeInstanceLost();
  }
}

TEST_F(Instance, RetrievalsNotifyTheInstancesOwnOwner) {
  // No owner installed: the data path reaches the instance's callback, and
  // a callback destroying the store makes the retrieval see it gone.
  RPInstance* r = DataStore();
  r->notifyFunc = callback;
  RPNotifyArgs args;
  args.word[1] = 3;
  g_destroy = r;
  rpNotifyOwner(r, RP_NOTIFY_RETRIEVE_ROW, &args);
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].wParam, static_cast<std::uintptr_t>(RP_NOTIFY_RETRIEVE_ROW) << 16);
  EXPECT_EQ(g_deliveries[0].slot0, 3);  // the row in slot 0
  r->eventFlags[0] &= ~(1u << 1);       // no script for the row event
  g_deliveries.clear();
  rpNotifyOwner(r, RP_NOTIFY_RETRIEVE_ROW, &args);
  EXPECT_TRUE(g_deliveries.empty());

  r->notifyFunc = [](void*, std::uint32_t, std::uintptr_t, std::intptr_t, void*, void*) -> std::intptr_t {
    g_destroy->report->Destroy();
    return 0;
  };
  r->eventFlags[0] = ~0u;
  rpTakeInstanceLost();
  EXPECT_EQ(rpNotifyOwner(r, RP_NOTIFY_RETRIEVE_ROW, &args), -1);
  EXPECT_TRUE(rpInstanceLost(r));
  rpTakeInstanceLost();
}

// Destroyed records are remembered by their address. A record compiled
// later into the same memory is a new one: the data path must not take it
// for the destroyed report (every retrieval of it failed).
TEST_F(Instance, ARecordMadeInADestroyedOnesMemoryIsNotLost) {
  std::set<const RPInstance*> destroyed;
  RPInstance* again = nullptr;
  for (int i = 0; i < 16 && !again; ++i) {
    RPInstance* store = DataStore();
    destroyed.insert(store);
    store->report->Destroy();
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* fresh = rpCompile(kReport.c_str(), error, nullptr, 0);
    ASSERT_NE(fresh, nullptr) << Ascii(error);
    if (destroyed.count(fresh)) {
      again = fresh;
      break;
    }
    rpFree(fresh);
  }
  ASSERT_NE(again, nullptr) << "no record was given a destroyed one's memory";
  EXPECT_FALSE(rpLiveRetired(again));
  rpTakeInstanceLost();
  EXPECT_TRUE(rpDataServices().InstanceAlive(again));
  EXPECT_FALSE(rpInstanceLost(again));
  EXPECT_FALSE(rpTakeInstanceLost());
  rpFree(again);
  EXPECT_TRUE(rpLiveRetired(again));
}

TEST_F(Instance, SmallSendersAskOnlyWhenTheOwnerListens) {
  RPInstance* r = DataStore();
  r->notifyFunc = [](void*, std::uint32_t, std::uintptr_t wParam, std::intptr_t, void*, void*) -> std::intptr_t {
    g_deliveries.push_back({nullptr, 0, wParam, 0, nullptr, g_destroy->notifyArgs[0]});
    rpSetRC(nullptr, g_answer, g_destroy);
    return 0;
  };
  g_destroy = r;
  r->eventFlags[1] &= ~(1u << 22);
  g_answer = 1;
  EXPECT_EQ(r->report->NotifyRowFocusChanging(0, 1), 1);  // flag clear: allowed, nothing sent
  EXPECT_TRUE(g_deliveries.empty());
  r->eventFlags[1] = ~0u;
  EXPECT_EQ(r->report->NotifyRowFocusChanging(0, 1), 0);
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].slot0, 1);  // rows from 1
  EXPECT_EQ(r->report->NotifyTreeExpanding(4, 1), 0);  // vetoed
  g_answer = 0;
  EXPECT_EQ(r->report->NotifyTreeExpanding(4, 1), 1);
  EXPECT_EQ(g_deliveries.back().wParam, 3073u << 16);
  EXPECT_EQ(g_deliveries.back().slot0, 4);
}

// ---------------------------------------------------------------- names

TEST_F(Instance, ColumnNumbersByName) {
  const std::u16string text = Def(
      u"table(column=(type=char(20) name=note dbname=\"note\") column=(type=long name=qty dbname=\"qty\") "
      u"retrieve=\"select note, qty from t\")\n"
      u"column(band=detail id=2 x=\"0\" y=\"0\" height=\"10\" width=\"10\" name=qty_box)\n"
      u"compute(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" name=first expression=\"1\")\n"
      u"compute(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" name=second expression=\"2\")");
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Ascii(error);
  made_.push_back(r);
  ASSERT_EQ(r->report->Init(), 1);
  RPRowpane* p = r->report;
  struct Case {
    std::u16string name;
    std::int32_t number;
  } cases[] = {
      {u"NOTE", 1}, {u"qty", 2}, {u"Qty\tanything after the tab", 2}, {u"qty_box", 2},
      {u"first", 1001}, {u"SECOND", 1002}, {u"nothing", 0}, {u"", 0}, {std::u16string(391, u'q'), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(p->GetColumnNumber(c.name.c_str()), c.number) << Ascii(c.name);
  ASSERT_GE(r->computeCount, 2);
  EXPECT_EQ(r->computeTable[1], p->FindObjectByName(u"second"));
  EXPECT_EQ(p->GetColumnNumber(nullptr), -5);
  p->SetEventFlags(1u << 1, 0);
  EXPECT_TRUE(rpEventWanted(r, 1, 1));
  EXPECT_FALSE(rpEventWanted(r, 2, 22));
}

// ---------------------------------------------------------------- row operations

namespace rows {

class Rows : public Instance {
 protected:
  RecordingDataExprEngine data;
  RPInstance* Store(std::initializer_list<const char16_t*> notes) {
    RPInstance* r = DataStore();
    for (const char16_t* n : notes) {
      const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      EXPECT_GT(row, 0);
      EXPECT_EQ(tblSetItemString(r, row - 1, 1, n), 0);
    }
    return r;
  }
  static std::u16string Notes(RPInstance* r, std::int32_t buffer = RP_BUFFER_PRIMARY) {
    std::u16string out;
    RPDataBuffer* b = r->dataTable->BufferById(buffer);
    for (std::int32_t i = 0; b && i < b->rowCount; ++i) {
      const auto* v = static_cast<const char16_t*>(b->GetItem(i, 1));
      out += v ? v : u"-";
    }
    return out;
  }
};

TEST_F(Rows, RowsMoveChecksAndMoves) {
  RPInstance* r = Store({u"a", u"b", u"c"});
  RPRowpane* p = r->report;
  struct Case {
    std::int32_t first, last, source, before, target, mode, result;
    const char16_t* primary;
  } cases[] = {
      {1, 1, 3, 1, 0, 1, -5, u"abc"},  // no such buffer
      {1, 1, 0, 1, 3, 1, -5, u"abc"},
      {3, 2, 0, 1, 0, 1, -5, u"abc"},  // first after last
      {2, 3, 0, 3, 0, 1, 0, u"abc"},   // onto themselves
      {3, 3, 0, 1, 0, 1, 0, u"cab"},   // pointers turn within the buffer
      {1, 9, 0, 2, 0, 1, 0, u"cab"},   // the whole range onto itself (last clamped)
      {1, 1, 0, 99, 0, 1, 0, u"abc"},  // before beyond the end: after the last
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p->RowsMove(c.first, c.last, c.source, nullptr, c.before, c.target, c.mode), c.result)
        << c.first << ".." << c.last << " before " << c.before;
    EXPECT_EQ(Notes(r), c.primary) << c.first << ".." << c.last << " before " << c.before;
  }

  // Into the delete buffer and back: the delete mark follows the row.
  EXPECT_EQ(p->RowsMove(2, 2, RP_BUFFER_PRIMARY, nullptr, 1, RP_BUFFER_DELETE, 1), 0);
  EXPECT_EQ(Notes(r), u"ac");
  EXPECT_EQ(Notes(r, RP_BUFFER_DELETE), u"b");
  EXPECT_TRUE(r->dataTable->deleteBuffer->IsExcluded(0));
  EXPECT_EQ(p->RowsMove(1, 1, RP_BUFFER_DELETE, nullptr, 2, RP_BUFFER_PRIMARY, 1), 0);
  EXPECT_EQ(Notes(r), u"abc");
  EXPECT_FALSE(r->dataTable->primaryBuffer->IsExcluded(1));

  // To another instance the rows are copied as new and modified; mode 2
  // keeps the source rows.
  RPInstance* other = Store({u"x"});
  EXPECT_EQ(p->RowsMove(1, 2, RP_BUFFER_PRIMARY, other, 1, RP_BUFFER_PRIMARY, 3), 0);
  EXPECT_EQ(Notes(other), u"abx");
  EXPECT_EQ(Notes(r), u"abc");
  EXPECT_EQ(other->dataTable->primaryBuffer->Header(0)->status, RP_ROW_NEW | RP_ROW_MODIFIED);
  EXPECT_EQ(p->RowsMove(3, 3, RP_BUFFER_PRIMARY, other, 9, RP_BUFFER_DELETE, 1), 0);
  EXPECT_EQ(Notes(r), u"ab");
  EXPECT_EQ(other->dataTable->deleteBuffer->Header(0)->status, RP_ROW_NEW | RP_ROW_MODIFIED | RP_ROW_EXCLUDED);
  EXPECT_GT(r->changeCounter, 0);
}

TEST_F(Rows, RowsDiscardClampsToTheRowsThereAre) {
  RPInstance* r = Store({u"a", u"b", u"c"});
  RPRowpane* p = r->report;
  EXPECT_EQ(p->RowsDiscard(0, 2, RP_BUFFER_PRIMARY), -5);
  EXPECT_EQ(p->RowsDiscard(2, 1, RP_BUFFER_PRIMARY), -5);
  EXPECT_EQ(p->RowsDiscard(1, 1, 4), -5);
  EXPECT_EQ(p->RowsDiscard(1, 1, RP_BUFFER_FILTER), -5);  // no filter rows
  delete r->dataTable->filterBuffer;
  r->dataTable->filterBuffer = nullptr;
  EXPECT_EQ(p->RowsDiscard(1, 1, RP_BUFFER_FILTER), 0);  // no filter buffer
  r->dataTable->currentRow = 2;
  EXPECT_EQ(p->RowsDiscard(2, 2, RP_BUFFER_PRIMARY), 0);
  EXPECT_EQ(Notes(r), u"ac");
  EXPECT_EQ(r->dataTable->currentRow, 1);  // still on "c"
  EXPECT_EQ(p->RowsDiscard(1, 5, RP_BUFFER_PRIMARY), 0);
  EXPECT_EQ(p->RowCount(), 0);
}

TEST_F(Rows, FindRunsEitherWayAndClamps) {
  RPInstance* r = Store({u"a", u"b", u"a", u"c"});
  RPRowpane* p = r->report;
  struct Case {
    std::int32_t start, end, found;
  } cases[] = {{1, 10, 1}, {10, 1, 3}, {2, 3, 3}, {2, 2, 0}, {5, 9, 0}, {0, 2, 1}};
  for (const Case& c : cases) EXPECT_EQ(p->Find(u"note = 'a'", c.start, c.end, 0), c.found) << c.start << ".." << c.end;
  EXPECT_EQ(p->Find(u"note = ", 1, 4, 0), -5);
  EXPECT_EQ(p->Find(nullptr, 1, 4, 0), -5);
  EXPECT_EQ(p->Find(u"note = 'a'", 1, 4, RP_BUFFER_DELETE), 0);
}

TEST_F(Rows, HeightsIdentifiersAndCounts) {
  RPInstance* r = Store({u"a", u"b", u"c"});
  RPRowpane* p = r->report;
  EXPECT_EQ(p->SetDetailHeight(0, 1, 50), -1);
  EXPECT_EQ(p->SetDetailHeight(3, 2, 50), -1);
  EXPECT_EQ(p->SetDetailHeight(2, 9, 50), 0);
  RPRowSlot* slot = rpOwnRowSlot(r->dataTable, r->dataTable->primaryBuffer->rows[2]);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->state & 0x4000);
  r->detail->heightAutosize = 1;
  EXPECT_EQ(p->SetDetailHeight(1, 1, 50), -5);

  // Identifiers are found in the first half and in the second.
  for (std::int32_t row : {1, 3}) {
    const std::int32_t id = p->GetRowIdFromRow(row, RP_BUFFER_PRIMARY);
    ASSERT_GT(id, 0);
    EXPECT_EQ(p->GetRowFromRowId(id, RP_BUFFER_PRIMARY), row);
  }
  EXPECT_EQ(p->GetRowFromRowId(9999, RP_BUFFER_PRIMARY), 0);
  EXPECT_EQ(p->GetRowIdFromRow(4, RP_BUFFER_PRIMARY), -1);
  EXPECT_EQ(p->GetRowIdFromRow(1, 3), -5);

  for (std::int32_t i = 0; i < 3; ++i) r->dataTable->primaryBuffer->Header(i)->status = 0;
  r->dataTable->primaryBuffer->SetModified(1);
  EXPECT_EQ(p->ModifiedCount(), 1);
  EXPECT_EQ(p->GetNextModified(0, RP_BUFFER_PRIMARY), 2);
  EXPECT_EQ(p->GetNextModified(2, RP_BUFFER_PRIMARY), 0);
  EXPECT_EQ(p->GetNextModified(-1, RP_BUFFER_PRIMARY), -5);
  EXPECT_EQ(p->DeletedCount(), 0);
  EXPECT_EQ(p->FilteredCount(), 0);
}

// A Retrieve from inside its own start notification is refused; an owner
// that destroys the store there makes the outer Retrieve answer -1.
RPInstance* g_store = nullptr;
std::int32_t g_inner = 0;

TEST_F(Rows, RetrieveGuardsAgainstReentryAndALostStore) {
  RPInstance* r = Store({});
  g_store = r;
  r->notifyFunc = [](void*, std::uint32_t, std::uintptr_t wParam, std::intptr_t, void*, void*) -> std::intptr_t {
    if ((wParam >> 16) == RP_NOTIFY_RETRIEVE_START) g_inner = g_store->report->Retrieve(nullptr, 0);
    return 0;
  };
  r->report->Retrieve(nullptr, 0);  // fails later: no transaction
  EXPECT_EQ(g_inner, -2);
  EXPECT_EQ(r->retrieving, 0);

  r->notifyFunc = [](void*, std::uint32_t, std::uintptr_t, std::intptr_t, void*, void*) -> std::intptr_t {
    g_store->report->Destroy();
    return 0;
  };
  EXPECT_EQ(r->report->Retrieve(nullptr, 0), -1);
  EXPECT_FALSE(rpLiveContains(r));
}

}  // namespace rows

// ---------------------------------------------------------------- change blob

namespace blob {

using Bytes = std::vector<std::uint8_t>;

// The blob's primitives, written by hand.
struct Hand {
  Bytes b;
  Hand& u8(std::uint8_t v) { b.push_back(v); return *this; }
  Hand& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v)); }
  Hand& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v)); }
  Hand& text(const std::u16string& s) {
    u32(static_cast<std::uint32_t>(s.size() + 1));
    for (char16_t c : s) u16(c);
    return u16(0);
  }
};

const std::u16string kTyped = Def(
    u"table(column=(type=char(10) name=c dbname=\"c\") column=(type=number name=n dbname=\"n\") "
    u"column=(type=datetime name=dt dbname=\"dt\") column=(type=date name=d dbname=\"d\") "
    u"column=(type=time name=tm dbname=\"tm\") column=(type=timestamp name=ts dbname=\"ts\") "
    u"column=(type=decimal(2) name=m dbname=\"m\") column=(type=real name=f dbname=\"f\") "
    u"column=(type=long name=l dbname=\"l\") column=(type=ulong name=u dbname=\"u\") "
    u"retrieve=\"select c from t\")");

class ChangeBlob : public rows::Rows {
 protected:
  RPInstance* Typed(const std::u16string& text = kTyped) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
    EXPECT_NE(r, nullptr) << Ascii(error);
    made_.push_back(r);
    EXPECT_EQ(r->report->Init(), 1);
    return r;
  }
  template <typename T>
  void* Value(RPInstance* r, const T& v) {
    void* p = kvstg_alc(r->storage, sizeof(T), r->pool);
    std::memcpy(p, &v, sizeof(T));
    return p;
  }
  // One new and modified row of every type, and a row of nulls.
  void Fill(RPInstance* r) {
    RPDataBuffer* p = r->dataTable->primaryBuffer;
    ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
    ASSERT_EQ(tblSetItemString(r, 0, 1, u"ab"), 0);
    p->StoreItem(0, 2, Value(r, 1.5));
    p->StoreItem(0, 3, Value(r, SHTime{7, 124, 0, 2, 3, 4, 5}));
    p->StoreItem(0, 4, Value(r, SHTime{0, 100, 11, 31, 0, 0, 0}));
    p->StoreItem(0, 5, Value(r, SHTime{0, 0, 0, 0, 23, 59, 58}));
    SHDEC m{};
    m.mag[0] = 1234;
    m.scale = 2;
    p->StoreItem(0, 7, Value(r, m));
    p->StoreItem(0, 8, Value(r, 2.0f));
    p->StoreItem(0, 9, Value(r, std::int32_t{-2}));
    p->StoreItem(0, 10, Value(r, std::uint32_t{4000000000u}));
    p->Header(0)->status = RP_ROW_NEW | RP_ROW_MODIFIED;
    ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 2);
    p->Header(1)->status = RP_ROW_MODIFIED;
  }
  // The blob of Fill's rows, by hand.
  static Bytes Expected(std::int32_t id1, std::int32_t id2) {
    Hand h;
    h.text(u"Kyvanestrand ChangeBlob").text(u"Version 12.0").u32(11).u32(17).u32(4);
    for (std::uint32_t t : {1u, 2u, 3u, 4u, 5u, 6u, 10u, 11u, 12u, 13u}) h.u32(t);
    h.text(u"DATA").u32(2);
    h.u16(0xC000).u32(id1).u32(id1).u32(0).u32(0);
    h.u8(0).text(u"ab").u8(4);
    h.u8(0).u32(0x3FF80000).u32(0).u8(4);                                     // 1.5
    h.u8(0).u32(7).u16(124).u8(0).u8(2).u8(3).u8(4).u8(5).u8(4);             // datetime
    h.u8(0).u32(0).u16(100).u8(11).u8(31).u8(0).u8(0).u8(0).u8(4);           // date
    h.u8(0).u32(0).u16(0).u8(0).u8(0).u8(23).u8(59).u8(58).u8(4);            // time
    h.u8(0).u16(0x04D2).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0x0200).u8(4);  // decimal 12.34
    h.u8(0).u32(0x40000000).u8(4);                                            // 2.0f
    h.u8(0).u32(0xFFFFFFFE).u8(4);
    h.u8(0).u32(4000000000u).u8(4);
    h.u16(0x4000).u32(id2).u32(id2).u32(0).u32(0);
    for (int c = 0; c < 9; ++c) h.u8(1).u8(4);  // nulls, no originals (the timestamp writes nothing)
    h.text(u"DELETE").u32(0).text(u"FILTER").u32(0);
    return h.b;
  }
  // A hex fixture: bytes as pairs of hex digits, '#' to the end of a line a comment.
  static Bytes Fixture(const char* name) {
    const char* root = std::getenv("KV_TEST_FIXTURES");
    std::ifstream in(std::string(root ? root : "tests/fixtures") + "/" + name);
    EXPECT_TRUE(in.good()) << name;
    Bytes out;
    std::string line;
    while (std::getline(in, line)) {
      line = line.substr(0, line.find('#'));
      std::istringstream words(line);
      std::string word;
      while (words >> word) out.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return out;
  }
  Bytes Changes(RPInstance* r, std::int32_t* rows = nullptr) {
    std::uint8_t* data = nullptr;
    std::int32_t n = 0;
    const std::int32_t length = r->report->GetChanges(&data, nullptr, &n);
    if (rows) *rows = n;
    if (length < 0) return {};
    Bytes out(data, data + length);
    kvstg_fee(r->storage, data);
    return out;
  }
};

TEST_F(ChangeBlob, EveryTypeWrittenAndReadByteExact) {
  RPInstance* a = Typed();
  Fill(a);
  // The change counts of the rows are the third word: clear them for the fixture.
  for (std::int32_t i = 0; i < 2; ++i) a->dataTable->primaryBuffer->Header(i)->changeCount = 0;
  std::int32_t rows = 0;
  const Bytes written = Changes(a, &rows);
  const RPDataBuffer* p = a->dataTable->primaryBuffer;
  EXPECT_EQ(written, Expected(p->RowId(0), p->RowId(1)));
  EXPECT_EQ(rows, 2);
  // The same bytes as the hex fixture that the Python reader checks.
  ASSERT_EQ(std::make_pair(p->RowId(0), p->RowId(1)), std::make_pair(1, 2));
  EXPECT_EQ(written, Fixture("changeblob/typed_rows.hex"));

  // An empty instance takes every row as a new row and writes the same bytes.
  RPInstance* b = Typed();
  ASSERT_EQ(b->report->SetChanges(written.data(), static_cast<std::int32_t>(written.size()), nullptr), 0);
  ASSERT_EQ(b->report->RowCount(), 2);
  EXPECT_EQ(b->dataTable->primaryBuffer->Header(0)->status, RP_ROW_NEW | RP_ROW_MODIFIED);
  for (std::int32_t i = 0; i < 2; ++i) b->dataTable->primaryBuffer->Header(i)->changeCount = 0;
  const RPDataBuffer* q = b->dataTable->primaryBuffer;
  EXPECT_EQ(Changes(b), Expected(q->RowId(0), q->RowId(1)));

  // Applying it again updates those rows in place.
  Bytes again = Changes(a);
  ASSERT_EQ(b->report->SetChanges(again.data(), static_cast<std::int32_t>(again.size()), nullptr), 0);
  EXPECT_EQ(b->report->RowCount(), 2);
}

TEST_F(ChangeBlob, NothingChangedGivesNoBlob) {
  RPInstance* r = Typed();
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  r->dataTable->primaryBuffer->Header(0)->status = 0;
  std::uint8_t* data = reinterpret_cast<std::uint8_t*>(1);
  std::int32_t rows = 7;
  EXPECT_EQ(r->report->GetChanges(&data, nullptr, &rows), -1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(r->report->SetChanges(nullptr, 0, nullptr), -5);
}

TEST_F(ChangeBlob, HeaderLayoutAndCutBlobs) {
  const std::u16string oneChar = Def(u"table(column=(type=char(10) name=c dbname=\"c\") retrieve=\"select c from t\")");
  const std::u16string oneNumber = Def(u"table(column=(type=number name=c dbname=\"c\") retrieve=\"select c from t\")");
  const std::u16string oneDate = Def(u"table(column=(type=date name=c dbname=\"c\") retrieve=\"select c from t\")");
  const std::u16string oneDateTime =
      Def(u"table(column=(type=datetime name=c dbname=\"c\") retrieve=\"select c from t\")");
  auto make = [](const std::u16string& header, const std::u16string& version, std::uint32_t type) {
    Hand h;
    h.text(header).text(version).u32(2).u32(17).u32(4).u32(type).text(u"data").u32(2);
    for (std::uint32_t id : {1u, 2u}) {
      h.u16(0x8000).u32(id).u32(id).u32(0).u32(0);
      if (type == 1) h.u8(0).text(id == 1 ? u"x" : u"y").u8(4);
      else h.u8(1).u8(4);
    }
    h.text(u"Delete").u32(0).text(u"filter").u32(0);
    return h.b;
  };
  struct Case {
    const std::u16string* report;
    std::u16string header, version;
    std::uint32_t type;
    std::int32_t result;
    std::int32_t rows;
  } cases[] = {
      {&oneChar, u"KYVANESTRAND CHANGEBLOB", u"Caracal 7.0", 1, 0, 2},
      {&oneChar, u"kyvanestrand changeblob", u"anything", 1, 0, 2},
      {&oneChar, u"Other Blob", u"Version 12.0", 1, -1, 0},
      {&oneNumber, u"Kyvanestrand ChangeBlob", u"Version 12.0", 1, -3, 0},
      {&oneDate, u"Kyvanestrand ChangeBlob", u"Version 12.0", 3, 0, 2},
      {&oneDateTime, u"Kyvanestrand ChangeBlob", u"Version 12.0", 4, 0, 2},
  };
  for (const Case& c : cases) {
    RPInstance* r = Typed(*c.report);
    const Bytes b = make(c.header, c.version, c.type);
    EXPECT_EQ(r->report->SetChanges(b.data(), static_cast<std::int32_t>(b.size()), nullptr), c.result)
        << Ascii(c.header) << " " << c.type;
    EXPECT_EQ(r->report->RowCount(), c.rows);
  }
  // Cut inside the second row: only the first row is applied.
  const Bytes whole = make(u"Kyvanestrand ChangeBlob", u"Version 12.0", 1);
  RPInstance* r = Typed(oneChar);
  EXPECT_EQ(r->report->SetChanges(whole.data(), static_cast<std::int32_t>(whole.size() - 54), nullptr), -1);
  EXPECT_EQ(r->report->RowCount(), 1);
  EXPECT_EQ(rows::Rows::Notes(r), u"x");
}

TEST_F(ChangeBlob, WrittenRowsCarryOnlyAMarkAndLoseIt) {
  RPInstance* r = Typed(Def(u"table(column=(type=char(10) name=note dbname=\"note\") retrieve=\"select c from t\")"));
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  ASSERT_EQ(tblSetItemString(r, 0, 1, u"k"), 0);
  r->dataTable->primaryBuffer->Header(0)->status = RP_ROW_MODIFIED | RP_ROW_WRITTEN;
  r->dataTable->primaryBuffer->Header(0)->changeCount = 0;
  const Bytes b = Changes(r);
  const std::int32_t id = r->dataTable->primaryBuffer->RowId(0);
  Hand h;
  h.text(u"Kyvanestrand ChangeBlob").text(u"Version 12.0").u32(2).u32(17).u32(4).u32(1).text(u"DATA").u32(1);
  h.u16(0x4800).u32(id).u32(id).u32(0).u32(0).u8(5);
  h.text(u"DELETE").u32(0).text(u"FILTER").u32(0);
  EXPECT_EQ(b, h.b);
  // Applied to the same instance: the row keeps its items and loses the mark.
  ASSERT_EQ(r->report->SetChanges(b.data(), static_cast<std::int32_t>(b.size()), nullptr), 0);
  ASSERT_EQ(r->report->RowCount(), 1);
  EXPECT_EQ(rows::Rows::Notes(r), u"k");
  EXPECT_FALSE(r->dataTable->primaryBuffer->Header(0)->status & RP_ROW_WRITTEN);
}

TEST_F(ChangeBlob, RowFoundInAnotherBufferTakesItsItemsAndMoves) {
  RPInstance* r = Typed(Def(u"table(column=(type=char(10) name=note dbname=\"note\") retrieve=\"select c from t\")"));
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  ASSERT_EQ(tblSetItemString(r, 0, 1, u"k"), 0);
  const std::int32_t id = r->dataTable->primaryBuffer->RowId(0);
  Hand h;
  h.text(u"Kyvanestrand ChangeBlob").text(u"Version 12.0").u32(2).u32(17).u32(4).u32(1);
  h.text(u"DATA").u32(0).text(u"DELETE").u32(1);
  h.u16(0x6000).u32(id).u32(id).u32(0).u32(0).u8(0).text(u"z").u8(4);
  h.text(u"FILTER").u32(0);
  ASSERT_EQ(r->report->SetChanges(h.b.data(), static_cast<std::int32_t>(h.b.size()), nullptr), 0);
  EXPECT_EQ(r->report->RowCount(), 0);
  EXPECT_EQ(rows::Rows::Notes(r, RP_BUFFER_DELETE), u"z");
  EXPECT_EQ(r->dataTable->deleteBuffer->Header(0)->status, 0x6000);
}

}  // namespace blob


// ---------------------------------------------------------------- services

namespace services {

// Compiles a report into a completed window-less store.
class Services : public Instance {
 protected:
  RPInstance* Store(const std::u16string& statements) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(Def(statements).c_str(), error, nullptr, 0);
    EXPECT_NE(r, nullptr) << Ascii(error);
    if (!r) return nullptr;
    made_.push_back(r);
    EXPECT_EQ(r->report->Init(), 1);
    return r;
  }
};

const std::u16string kTwoColumns =
    u"table(column=(type=char(10) name=a dbname=\"a\" values=\"Red\tR/Green\tG/\") "
    u"column=(type=long name=b dbname=\"b\") retrieve=\"select a, b from t\")\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"10\" width=\"40\" tabsequence=10 name=a_box)\n"
    u"column(band=detail id=2 x=\"50\" y=\"0\" height=\"10\" width=\"40\" tabsequence=20 name=b_box)\n"
    u"compute(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" name=total expression=\"b * 2\")\n"
    u"text(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" text=\"t\" name=label)\n";

TEST_F(Services, HeaderBandHeightsAndObjectWalks) {
  RPInstance* r = Store(u"rowpane(units=1)\n" + kTwoColumns +
                        u"header[3](height=30) header[2](height=20) header[1](height=10)");
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  EXPECT_EQ(p->SumBandHeights(), 63);
  RPBand* second = p->FindBandInstance(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->definition->height, 20);
  EXPECT_EQ(p->GetBandOffset(second), 11);
  EXPECT_EQ(p->GetBandsBelowHeight(second), 31);
  EXPECT_EQ(p->GetBandsBelowHeight(p->detail), 0);
  EXPECT_EQ(p->FindBandInstance(4), nullptr);

  // Every object once, in band order; the walk stops where the callback says.
  std::vector<RPGob*> seen;
  auto record = [](RPGob* o, void* c) -> std::int32_t {
    static_cast<std::vector<RPGob*>*>(c)->push_back(o);
    return 0;
  };
  EXPECT_EQ(p->ForEachObjectOfKind(&seen, record, 0), nullptr);
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(std::set<RPGob*>(seen.begin(), seen.end()).size(), seen.size());
  EXPECT_EQ(p->CountObjects(RP_GOB_COLUMN), 2);
  EXPECT_EQ(p->CountObjects(RP_GOB_GRAPH), 0);
  auto computeOnly = [](RPGob* o, void*) -> std::int32_t { return o->definition->kind == RP_GOB_COMPUTE; };
  RPGob* found = p->ForEachObjectOfKind(nullptr, computeOnly, 0x100 | RP_GOB_COMPUTE);
  EXPECT_EQ(found, p->FindObjectByName(u"total"));
}

TEST_F(Services, BorderStylesAndTheirAllowance) {
  // Attributes are evaluated for a window with a current row.
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(Def(kTwoColumns).c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Ascii(error);
  made_.push_back(r);
  ASSERT_NE(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 200, 100, Parent(), 1, nullptr, r), nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  r->dataTable->currentRow = 0;
  RPRowpane* p = r->report;
  RPGob* box = p->FindObjectByName(u"a_box");
  ASSERT_NE(box, nullptr);
  const std::int32_t fx = kvp::gdi::get_system_metrics(kvp::SM_CXFRAME);
  const std::int32_t fy = kvp::gdi::get_system_metrics(kvp::SM_CYFRAME);
  struct Case {
    std::int32_t style;
    kvp::gdi::Rect grown;  // from 10, 10, 20, 20
  } cases[] = {
      {0, {10, 10, 20, 20}}, {1, {9, 9, 24, 24}}, {2, {9, 9, 21, 21}}, {3, {10 - fx, 10 - fy, 20 + fx, 20 + fy}},
      {4, {10, 10, 20, 22}}, {5, {8, 8, 22, 22}}, {6, {8, 8, 22, 22}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(p->SetBorderStyle(1, c.style), 0) << c.style;
    kvp::gdi::Rect rect{10, 10, 20, 20};
    p->InflateByBorder(box, &rect);
    EXPECT_EQ(std::vector<std::int32_t>({rect.left, rect.top, rect.right, rect.bottom}),
              std::vector<std::int32_t>({c.grown.left, c.grown.top, c.grown.right, c.grown.bottom}))
        << c.style;
  }
  EXPECT_EQ(p->SetBorderStyle(1, 7), -5);
  EXPECT_EQ(p->SetBorderStyle(1, -1), -5);
  EXPECT_EQ(p->SetBorderStyle(9, 1), -2);
}

TEST_F(Services, ValueListsSplitAtTheTabAndGrowAtTheEnd) {
  RPInstance* r = Store(kTwoColumns);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  auto entry = [&](std::int32_t n) {
    char16_t buffer[64] = {};
    const std::int32_t result = p->GetColumnValue(1, buffer, 64, n);
    return result == 0 ? Ascii(buffer) : "error " + std::to_string(result);
  };
  EXPECT_EQ(entry(1), "Red\tR");
  EXPECT_EQ(p->GetColumnValueLength(1, 2), 7);
  EXPECT_EQ(p->SetColumnCodeTableValue(1, u"Blue", 9), 0);       // past the end: appended
  EXPECT_EQ(entry(3), "Blue\tBlue");
  EXPECT_EQ(p->SetColumnCodeTableValue(1, u"Rose\tRS", 1), 0);   // replaced in place
  EXPECT_EQ(entry(1), "Rose\tRS");
  EXPECT_EQ(entry(4), "error -15");
  char16_t small[4] = {};
  EXPECT_EQ(p->GetColumnValue(1, small, 4, 1), 0);  // cut to the buffer, terminated
  EXPECT_EQ(Ascii(small), "Ros");
  struct Case {
    std::int32_t column, index;
    std::int32_t result;
  } refused[] = {{1, 0, -15}, {0, 1, -2}, {3, 1, -2}};
  for (const Case& c : refused) EXPECT_EQ(p->SetColumnCodeTableValue(c.column, u"x", c.index), c.result);
  EXPECT_EQ(p->GetColumnValue(2, small, 4, 1), -4);

  EXPECT_EQ(p->ResetColumnValues(1), 0);
  EXPECT_EQ(r->dataTable->columns[1].codeTable, nullptr);
  EXPECT_EQ(p->ResetColumnValues(1), -4);
  EXPECT_EQ(p->SetColumnCodeTableValue(2, u"One\t1", 1), 0);  // a first entry makes the list
  EXPECT_EQ(p->GetColumnValueLength(2, 1), 5);
}

TEST_F(Services, FormatsRulesAndDatabaseErrors) {
  RPInstance* r = Store(kTwoColumns);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  char16_t buffer[64] = {};
  ASSERT_EQ(p->GetColumnFormat(1, buffer, 64), 0);
  EXPECT_EQ(p->GetColumnFormatLength(1), static_cast<std::int32_t>(std::u16string(buffer).size()));
  EXPECT_EQ(p->GetColumnFormat(9, buffer, 64), -2);
  EXPECT_EQ(p->GetColumnFormat(1, buffer, 0), -5);

  auto rule = [&]() {
    char16_t text[64] = {};
    return p->GetColumnValidation(2, text, 64) == 0 ? Ascii(text) : std::string("error");
  };
  EXPECT_EQ(p->SetColumnValidation(2, u"b > 0"), 0);
  EXPECT_EQ(rule(), "b > 0");
  EXPECT_EQ(p->GetColumnValidationLength(2), 5);
  EXPECT_EQ(p->SetColumnValidation(2, u"b >"), -7);  // refused; the rule stays
  EXPECT_EQ(rule(), "b > 0");
  EXPECT_EQ(p->SetColumnValidation(2, u""), 0);      // removed
  EXPECT_EQ(r->dataTable->columns[2].validation, nullptr);
  EXPECT_EQ(p->GetColumnValidationLength(2), 0);
  EXPECT_EQ(p->SetColumnValidation(5, u"1 = 1"), -2);

  EXPECT_EQ(p->GetDBErrorLength(), 0);
  r->dataTable->lastDbError = -3;
  r->dataTable->lastDbMessage = kvstg_strdup(r->storage, u"no such table", r->pool);
  EXPECT_EQ(p->GetDBError(buffer, 8), -3);
  EXPECT_EQ(Ascii(buffer), "no such");
  EXPECT_EQ(p->GetDBErrorLength(), 13);
}

TEST_F(Services, TransactionFieldsOfTheReportsOwnConnection) {
  RPInstance* r = Store(kTwoColumns);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  using Getter = std::int32_t (RPRowpane::*)(char16_t*, std::int32_t);
  using Length = std::int32_t (RPRowpane::*)();
  using Setter = std::int32_t (RPRowpane::*)(const char16_t*);
  struct Field {
    Getter get;
    Length length;
    Setter set;
    RPConnectValues::Which which;
  } fields[] = {
      {&RPRowpane::GetDBvendor, &RPRowpane::GetDBvendorLength, &RPRowpane::SetDBVendor, RPConnectValues::Vendor},
      {&RPRowpane::GetDBlogid, &RPRowpane::GetDBlogidLength, &RPRowpane::SetDBLogId, RPConnectValues::LogId},
      {&RPRowpane::GetDBlogpass, &RPRowpane::GetDBlogpassLength, &RPRowpane::SetDBLogPass, RPConnectValues::LogPass},
      {&RPRowpane::GetDBserver, &RPRowpane::GetDBserverLength, &RPRowpane::SetDBServer, RPConnectValues::Server},
      {&RPRowpane::GetDBdatabase, &RPRowpane::GetDBdatabaseLength, &RPRowpane::SetDBDatabase,
       RPConnectValues::Database},
      {&RPRowpane::GetDBuserid, &RPRowpane::GetDBuseridLength, &RPRowpane::SetDBUserId, RPConnectValues::UserId},
      {&RPRowpane::GetDBdatabasepass, &RPRowpane::GetDBdatabasepassLength, &RPRowpane::SetDBDatabasePass,
       RPConnectValues::DbPass},
      {&RPRowpane::GetDBparm, &RPRowpane::GetDBparmLength, &RPRowpane::SetDBParm, RPConnectValues::DbParm},
  };
  ASSERT_EQ(r->dataTable->sourceKind, RP_SOURCE_SQL);
  for (const Field& f : fields) {
    char16_t buffer[16] = {u'#'};
    EXPECT_EQ((p->*f.length)(), 0);
    const std::u16string text = u"value" + std::u16string(1, static_cast<char16_t>(u'0' + f.which));
    ASSERT_EQ((p->*f.set)(text.c_str()), 0);
    EXPECT_EQ(Ascii(r->dataTable->tableObject->connectValues.Text(f.which)), Ascii(text));
    EXPECT_EQ((p->*f.length)(), 6);
    ASSERT_EQ((p->*f.get)(buffer, 4), 0);  // cut to the buffer
    EXPECT_EQ(Ascii(buffer), "val");
  }
  // Other data sources have no connection of their own.
  r->dataTable->sourceKind = RP_SOURCE_EXTERNAL;
  char16_t buffer[8] = {};
  for (const Field& f : fields) {
    EXPECT_EQ((p->*f.get)(buffer, 8), -5);
    EXPECT_EQ((p->*f.length)(), -5);
    EXPECT_EQ((p->*f.set)(u"x"), -5);
  }
  r->dataTable->sourceKind = RP_SOURCE_SQL;
  int transaction = 0;
  EXPECT_EQ(p->SetTransObject(&transaction), 0);
  EXPECT_EQ(r->dataTable->transaction, &transaction);

  EXPECT_EQ(p->SetColumnFormat(2, u"#,##0"), 0);
  char16_t format[16] = {};
  ASSERT_EQ(p->GetColumnFormat(2, format, 16), 0);
  EXPECT_EQ(Ascii(format), "#,##0");
  EXPECT_EQ(p->SetColumnFormat(7, u"0"), -2);
  EXPECT_EQ(p->SetColumnFormat(2, nullptr), -5);
}

TEST_F(Services, ColumnAndComputeTypes) {
  RPInstance* r = Store(blob::kTyped.substr(std::u16string(u"release 12;\n").size()) +
                        u"\ncompute(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" name=half expression=\"n / 2\")"
                        u"\ncompute(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" name=word expression=\"c + 'x'\")");
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  const std::int32_t expected[] = {1, 2, 3, 4, 5, 1, 10, 11, 12, 13};
  for (std::int32_t c = 1; c <= 10; ++c) EXPECT_EQ(p->GetColumnType(c), expected[c - 1]) << c;
  EXPECT_EQ(p->GetColumnType(11), -2);
  EXPECT_EQ(p->GetColumnType(p->GetColumnNumber(u"half")), 2);
  EXPECT_EQ(p->GetColumnType(p->GetColumnNumber(u"word")), 1);
  EXPECT_EQ(p->GetComputeValueType(1500), -2);
}

TEST_F(Services, ComputedFieldsForARow) {
  RPInstance* r = Store(kTwoColumns +
                        u"compute(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" name=word expression=\"a + 'x'\")");
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  for (std::int32_t i = 0; i < 2; ++i) ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
  ASSERT_EQ(tblSetItemString(r, 0, 1, u"Red"), 0);
  auto* three = static_cast<std::int32_t*>(kvstg_alc(r->storage, 4, r->pool));
  *three = 3;
  r->dataTable->primaryBuffer->StoreItem(0, 2, three);  // row 2 keeps b null
  const std::int32_t total = p->GetColumnNumber(u"total");
  const std::int32_t word = p->GetColumnNumber(u"word");
  ASSERT_GE(total, 1001);
  ASSERT_GE(word, 1001);
  r->evaluationRow = 1;

  double v = 0;
  EXPECT_EQ(p->GetComputeDouble(total, &v, 0), 0);
  EXPECT_EQ(v, 6.0);
  EXPECT_EQ(p->GetComputeDouble(total, &v, 1), -6);
  std::int32_t isNull = -1;
  EXPECT_EQ(p->IsComputeValueNull(total, 2, 0, &isNull), 0);
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(p->IsComputeValueNull(total, 2, 1, &isNull), 0);
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(p->GetComputeDouble(1500, &v, 0), -2);
  EXPECT_EQ(r->evaluationRow, 1);  // put back

  char16_t buffer[8] = {};
  char16_t* out = buffer;
  EXPECT_EQ(p->GetComputeValueText(word, &out, 0, 4, nullptr), 0);
  EXPECT_EQ(Ascii(buffer), "Red");  // cut to the buffer
  EXPECT_EQ(p->GetComputeValueLength(word, 0), 4);
  char16_t* made = nullptr;
  EXPECT_EQ(p->EvaluateExprString(word, &made, 0, 0, r->pool), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Ascii(made), "Redx");
  kvstg_fee(r->storage, made);

  std::int32_t length = -1;
  made = nullptr;
  EXPECT_EQ(p->GetItemStringAlloc(1, word, &made, 0, RP_BUFFER_PRIMARY, &length, r->pool), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Ascii(made), "Redx");
  EXPECT_EQ(length, 4);
  kvstg_fee(r->storage, made);
  struct Refused {
    std::int32_t row, buffer, result;
  } refused[] = {{3, 0, -1}, {0, 0, -1}, {1, 3, -5}, {1, RP_BUFFER_DELETE, -1}};
  for (const Refused& c : refused) {
    out = buffer;
    EXPECT_EQ(p->GetItemStringAlloc(c.row, word, &out, 8, c.buffer, &length, nullptr), c.result) << c.row;
  }
}

// An editor service that records where the current cell goes, and moves it.
class RecordingEditor : public IRPEditorService {
 public:
  explicit RecordingEditor(RPInstance* r) : r_(r) {}
  void MoveToCell(std::int32_t row, std::int32_t entry, std::int32_t) override {
    moves.emplace_back(row, entry);
    r_->dataTable->currentRow = row;
    r_->dataTable->currentColumn = static_cast<std::int16_t>(entry);
  }
  void SetText() override { Called("set text", 0); }
  void PutText(const char16_t* text) override { put.push_back(text); }
  std::int32_t EnterMakesNewLine() override { return Called("enter", 1); }
  void SetCurrentCell(std::int32_t row, std::int32_t entry, std::int32_t, std::int32_t, std::int32_t,
                      std::int32_t) override {
    Called("cell " + std::to_string(row) + " " + std::to_string(entry), 0);
  }
  char16_t* GetEditorText() override {
    Called("text", 0);
    return text;
  }
  std::int32_t GetTextLength() override { return Called("length", 1); }
  void HideEditor() override { Called("hide", 0); }
  void CreateEditor() override { Called("create", 0); }
  void PlaceEditor(RPPaintContext*) override { Called("place", 0); }
  void ClickCalendarButton(std::int32_t x, std::int32_t y) override {
    Called("calendar " + std::to_string(x) + " " + std::to_string(y), 0);
  }
  void DrawCurrentFocusRect(kvp::HDC) override { Called("focus", 0); }
  void SetTextLimit(std::int32_t limit) override { Called("limit " + std::to_string(limit), 0); }
  void InvalidateCellFrame(std::int32_t row, std::int32_t entry) override {
    Called("frame " + std::to_string(row) + " " + std::to_string(entry), 0);
  }
  void FillDropDownList(RPCodeTable*, void*, std::int32_t entry) override { Called("fill " + std::to_string(entry), 0); }
  std::int32_t Called(const std::string& what, std::int32_t answer) {
    calls.push_back(what);
    return answer;
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> moves;
  std::vector<std::string> calls;
  char16_t text[2] = u"e";
  std::vector<std::u16string> put;

 private:
  RPInstance* r_;
};

// Items through the report object: stored from text by the column's type,
// read back as text, formatted text, number and status; the table's codes
// come back as they are.
TEST_F(Services, ItemsAreStoredAndReadThroughTheTable) {
  RPInstance* r = Store(kTwoColumns);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  for (std::int32_t i = 0; i < 2; ++i) ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
  struct Stored {
    std::int32_t row, column;
    const char16_t* text;
    std::int32_t buffer, result;
  } stored[] = {{1, 1, u"Green", 0, 0}, {1, 2, u"21", 0, 0}, {2, 1, u"Red", 0, 0}, {2, 2, nullptr, 0, 0},
                {3, 1, u"x", 0, -1},    {1, 3, u"x", 0, -2},  {1, 1, u"x", 5, -5}};
  for (const Stored& c : stored)
    EXPECT_EQ(p->SetItemFromText(c.row, c.column, c.text, c.buffer), c.result) << c.row << " " << c.column;

  char16_t buffer[4] = {};
  char16_t* out = buffer;
  std::int32_t length = -1;
  EXPECT_EQ(p->GetItemValue(1, 1, &out, 0, 0, 4, &length, 0), 0);
  EXPECT_EQ(std::u16string(buffer), u"Gre");  // cut to the caller's buffer
  EXPECT_EQ(length, 5);
  EXPECT_EQ(p->GetItemValue(1, 1001, &out, 0, 0, 4, &length, 0), 0);  // the computed field, b * 2
  EXPECT_EQ(std::u16string(buffer), u"42");
  EXPECT_EQ(p->GetItemValue(2, 2, &out, 0, 0, 4, &length, 0), -6);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(p->GetItemFormatted(2, 2, &out, 0, 0, 4, &length), -6);
  EXPECT_EQ(buffer[0], 0);
  char16_t* made = nullptr;
  EXPECT_EQ(p->GetItemFormatted(1, 2, &made, 0, 0, 0, &length), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::u16string(made), u"21");
  kvstg_fee(r->storage, made);
  double number = 0;
  EXPECT_EQ(p->GetItemNumber(1, 1001, &number, 2, 0, 0), 0);
  EXPECT_EQ(number, 42);
  EXPECT_EQ(p->GetItemType(2), RP_TYPE_LONG);
  EXPECT_EQ(p->GetItemType(1001), 2);

  EXPECT_EQ(p->GetItemStatus(1, 1, 0), 1);
  EXPECT_EQ(p->SetItemStatus(1, 1, 0, 0), 0);
  EXPECT_EQ(p->GetItemStatus(1, 1, 0), 0);
  EXPECT_EQ(p->SetItemNull(1, 1, 0, 1), 0);
  EXPECT_EQ(p->GetItemValue(1, 1, &out, 0, 0, 4, &length, 0), -6);
}

// A number column takes a text that reads as a number of its type; any other
// text is refused with -5 and the item keeps its value.
TEST_F(Services, ATextThatIsNoNumberLeavesANumberItemAsItWas) {
  RPInstance* r = Store(
      u"table(column=(type=number name=n dbname=\"n\") column=(type=decimal(2) name=d dbname=\"d\") "
      u"column=(type=real name=f dbname=\"f\") column=(type=long name=l dbname=\"l\") "
      u"column=(type=ulong name=u dbname=\"u\") retrieve=\"select n, d, f, l, u from t\")\n");
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  const auto item = [&](std::int32_t column) {
    char16_t text[32] = {};
    char16_t* out = text;
    std::int32_t length = 0;
    EXPECT_EQ(p->GetItemValue(1, column, &out, 0, 0, 32, &length, 0), 0) << column;
    return std::u16string(text);
  };
  struct Case {
    std::int32_t column;
    const char16_t* text;
    const char16_t* stored;
  } cases[] = {{1, u"12.5", u"12.5"},       {1, u"1,234.5", u"1234.5"}, {2, u"3.25", u"3.25"},
               {2, u"1,234.25", u"1234.25"}, {3, u"1.5", u"1.5"},         {4, u"-7", u"-7"},
               {5, u"9", u"9"}};
  for (const Case& c : cases) {
    ASSERT_EQ(p->SetItemFromText(1, c.column, c.text, 0), 0) << c.column;
    EXPECT_EQ(item(c.column), c.stored);
    for (const char16_t* bad : {u"x", u"12abc", u"", u"1e999"}) {
      EXPECT_EQ(p->SetItemFromText(1, c.column, bad, 0), -5) << c.column << " " << static_cast<int>(bad[0]);
      EXPECT_EQ(item(c.column), c.stored) << c.column << " " << static_cast<int>(bad[0]);
    }
  }
  // Beyond the ends of a 32-bit column, and a sign on an unsigned one.
  EXPECT_EQ(p->SetItemFromText(1, 4, u"3000000000", 0), -5);
  EXPECT_EQ(p->SetItemFromText(1, 5, u"-1", 0), -5);
  EXPECT_EQ(item(4), u"-7");
  EXPECT_EQ(item(5), u"9");
}

// Records the dependents' refreshes of stored items.
class RecordingRepaints : public RPDataServices {
 public:
  RecordingRepaints() : previous_(rpSetDataServices(this)) {}
  ~RecordingRepaints() override { rpSetDataServices(previous_); }
  void RepaintItem(RPInstance* r, std::int32_t row, std::int32_t column) override {
    items.push_back({r, row, column});
  }
  struct Item {
    RPInstance* r;
    std::int32_t row, column;
    bool operator==(const Item&) const = default;
  };
  std::vector<Item> items;

 private:
  RPDataServices* previous_;
};

// A stored item of the current cell goes into the in-place editor, and the
// reports that share the rows refresh it; a window-less store of its own
// rows does nothing more.
TEST_F(Services, AStoredItemReachesTheEditorAndTheSharingReports) {
  RPInstance* owner = Store(kTwoColumns);
  RPInstance* sharer = Store(kTwoColumns);
  ASSERT_TRUE(owner && sharer);
  RPRowpane* p = owner->report;
  for (std::int32_t i = 0; i < 2; ++i) ASSERT_EQ(tblInsertRow(owner, 0, RP_BUFFER_PRIMARY, 0), i + 1);
  ASSERT_EQ(p->ShareData(sharer), 0);
  auto* editor = new RecordingEditor(owner);
  p->services[static_cast<int>(RPServiceSlot::EditStyle2)] = editor;
  ASSERT_EQ(p->SetCurrentRowCol(2, 1), 0);
  owner->stateFlags |= RP_STATE_EDIT_CHANGED;
  editor->calls.clear();
  RecordingRepaints repaints;
  using Item = RecordingRepaints::Item;

  ASSERT_EQ(p->SetItem(2, 1, u"Red", 0, 1), 0);
  EXPECT_EQ(editor->calls, std::vector<std::string>{"set text"});
  EXPECT_FALSE(owner->stateFlags & RP_STATE_EDIT_CHANGED);
  EXPECT_EQ(repaints.items, (std::vector<Item>{{owner, 1, 1}, {sharer, 1, 1}}));
  char16_t text[8] = {};
  char16_t* out = text;
  std::int32_t length = 0;
  EXPECT_EQ(sharer->report->GetItemValue(2, 1, &out, 0, 0, 8, &length, 0), 0);
  EXPECT_EQ(std::u16string(text), u"Red");

  repaints.items.clear();
  editor->calls.clear();
  ASSERT_EQ(p->SetItem(1, 2, &length, 0, 12), 0);  // not the current cell
  EXPECT_TRUE(editor->calls.empty());
  EXPECT_EQ(repaints.items, (std::vector<Item>{{owner, 0, 2}, {sharer, 0, 2}}));

  repaints.items.clear();
  ASSERT_EQ(sharer->report->ShareDataOff(), 0);
  ASSERT_EQ(p->SetItem(2, 1, u"Green", 0, 1), 0);
  EXPECT_TRUE(editor->calls.empty());
  EXPECT_TRUE(repaints.items.empty());
}

TEST_F(Services, CurrentCellFollowsTheTabOrder) {
  RPInstance* r = Store(kTwoColumns);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  for (std::int32_t i = 0; i < 3; ++i) ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
  auto* editor = new RecordingEditor(r);
  p->services[static_cast<int>(RPServiceSlot::EditStyle2)] = editor;
  RPDataTable* t = r->dataTable;
  ASSERT_EQ(t->tabSequenced, 2);

  ASSERT_EQ(p->SetCurrentRowCol(2, 1), 0);
  EXPECT_EQ(t->currentRow, 1);
  ASSERT_EQ(editor->moves.size(), 1u);
  EXPECT_EQ(p->GetColumnNumber(u"a"), rpInstanceServices().ColumnNumber(t->tabOrder[editor->moves[0].second]));

  // Taking the current column out of the tab order moves the cell to the
  // first column left in it, on the same row; the old position comes back.
  EXPECT_EQ(p->SetColumnTabOrder(1, 0, nullptr), 10);
  EXPECT_EQ(t->tabSequenced, 1);
  ASSERT_EQ(editor->moves.size(), 2u);
  EXPECT_EQ(editor->moves[1].first, 1);
  EXPECT_EQ(rpInstanceServices().ColumnNumber(t->tabOrder[t->currentColumn]), 2);
  EXPECT_EQ(p->SetColumnTabOrder(1, 0, nullptr), 0);  // already out: nothing moves
  EXPECT_EQ(editor->moves.size(), 2u);
  EXPECT_EQ(p->SetCurrentRowCol(1, 1), -4);            // not in the tab order
  EXPECT_EQ(p->SetColumnTabOrder(1, 5, nullptr), 0);   // back in, before column 2
  EXPECT_EQ(rpInstanceServices().ColumnNumber(t->tabOrder[0]), 1);
  EXPECT_EQ(rpInstanceServices().ColumnNumber(t->tabOrder[t->currentColumn]), 2);
  struct Refused {
    std::int32_t column, position, result;
  } refused[] = {{1, -1, -5}, {0, 1, -2}, {3, 1, -2}};
  for (const Refused& c : refused) EXPECT_EQ(p->SetColumnTabOrder(c.column, c.position, nullptr), c.result);
  EXPECT_EQ(p->SetCurrentRowCol(4, 1), -1);
  EXPECT_EQ(p->SetCurrentRowCol(1, 9), -2);
}

TEST_F(Services, RowOnlyMovesAskTheOwnerFirst) {
  RPInstance* r = Store(kTwoColumns);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  for (std::int32_t i = 0; i < 3; ++i) ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
  DS_SetNotifyFunc(r, callback);
  g_destroy = r;
  static std::int32_t refuse;
  static RPInstance* store;
  store = r;
  DS_SetNotifyFunc(r, [](void*, std::uint32_t, std::uintptr_t wParam, std::intptr_t, void*, void*) -> std::intptr_t {
    std::intptr_t* area = rpGetNotifyArgs(nullptr, store);
    g_deliveries.push_back({nullptr, 0, wParam, 0, nullptr, area ? area[0] : -1});
    if ((wParam >> 16) == 2050 && refuse) rpSetRC(nullptr, 1, store);
    return 0;
  });
  r->dataTable->currentRow = 0;
  refuse = 1;
  EXPECT_EQ(p->SetCurrentRowCol(3, 0), 0);
  EXPECT_EQ(r->dataTable->currentRow, 0);  // refused
  refuse = 0;
  g_deliveries.clear();
  EXPECT_EQ(p->SetCurrentRowCol(3, 0), 0);
  EXPECT_EQ(r->dataTable->currentRow, 2);
  // Asked first (2050), then told with the new 1-based row (2048).
  ASSERT_EQ(g_deliveries.size(), 2u);
  EXPECT_EQ(g_deliveries[0].wParam >> 16, 2050u);
  EXPECT_EQ(g_deliveries[1].wParam >> 16, 2048u);
  EXPECT_EQ(g_deliveries[1].slot0, 3);
  EXPECT_EQ(r->rowChangedSending, 0);
}

// A paint service that records its calls.
class RecordingPaint : public IRPPaintService {
 public:
  IRPVisitor* GetVisitor() override { calls.push_back("visitor"); return nullptr; }
  RPPaintContext* SetPaintContext(RPPaintContext* c) override {
    calls.push_back("context");
    RPPaintContext* previous = current;
    current = c;
    return previous;
  }
  void DrawRowFocusIndicator() override { calls.push_back("focus"); }
  void ReleasePaintObjects(std::int32_t) override {}
  void SetBackground(RPBackgroundBlock* b, RPPaintContext*, const kvp::gdi::Rect* rect, double, double,
                     double) override {
    calls.push_back("background " + std::to_string(b->color) + " " + std::to_string(rect->right));
  }
  void SelectFont(RPFontRecord*, RPPaintContext*, std::int32_t, std::int32_t) override {}
  std::int32_t BuildLogFont(RPFontRecord*, kvp::gdi::LogFont*, kvp::HDC) override { return 1; }
  void SelectTextColor(std::int32_t, RPPaintContext*) override {}
  void FreeBandRegions() override {}
  void SetClientSize(std::int16_t, std::int16_t) override {}
  std::int32_t CheckBoxClick(std::int32_t, std::int32_t) override { return 1; }
  std::int32_t GetCheckBoxTextRect(std::int32_t, std::int32_t, kvp::gdi::Rect*) override { return 1; }
  std::int32_t InvalidateCheckBox(const kvp::gdi::Rect*, RPGob*, std::int32_t) override { return 1; }
  std::int32_t DropDownButtonClick(std::int32_t, std::int32_t) override { return 1; }
  std::int32_t GetDropDownEditRect(std::int32_t, std::int32_t, kvp::gdi::Rect*, std::int32_t) override { return 1; }
  std::int32_t InvalidateControlRect(const kvp::gdi::Rect*, std::int32_t) override { return 1; }
  std::int32_t MoveDropDownList(std::int32_t, const kvp::gdi::Rect*, std::int32_t, std::int32_t) override { return 1; }
  std::int32_t ShowDropDownList(void*, void*, std::int32_t) override { return 1; }
  std::int32_t RepositionDropDownList(std::int32_t) override { return 1; }
  std::int32_t RadioButtonClick(std::int32_t, std::int32_t) override { return 1; }
  std::int32_t GetRadioButtonTextRect(std::int32_t, std::int32_t, kvp::gdi::Rect*) override { return 1; }
  std::int32_t InvalidateRadioButtons(const kvp::gdi::Rect*, RPGob*, std::int32_t) override { return 1; }
  void DrawBorder(RPPaintContext*, RPGob*, const kvp::gdi::Rect*, std::int32_t, const kvp::gdi::Rect*) override {}
  void DrawBevel(kvp::HDC, std::int32_t, const kvp::gdi::Rect*, const kvp::gdi::Rect*, const kvp::gdi::Rect*,
                    const std::int32_t*) override {}
  std::int32_t InflateByBorder(std::int32_t, const kvp::gdi::Rect*, kvp::gdi::Rect*) override { return 1; }
  std::int32_t GetBorderThickness(std::int32_t, kvp::gdi::Rect*, kvp::gdi::Size*) override { return 1; }
  void InvalidateWindow(kvp::HWND, const kvp::gdi::Rect*, bool) override {}
  std::vector<std::string> calls;
  RPPaintContext* current = nullptr;
};

TEST_F(Services, PaintForwardersAnswerZeroWithoutAPaintService) {
  RPInstance* r = Store(kTwoColumns);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  kvp::gdi::Rect rect{};
  kvp::gdi::Size size{};
  auto answers = [&]() {
    return std::vector<std::int32_t>{
        p->MakeLogFont(nullptr, nullptr, nullptr), p->CheckBoxClick(0, 0),
        p->GetCheckBoxTextRect(0, 1, &rect), p->InvalidateCheckBox(&rect, nullptr, 1), p->DropDownButtonHitTest(0, 0),
        p->GetDropDownEditRect(0, 1, &rect, 0), p->InvalidateControlRect(&rect, 1), p->MoveDropDownList(0, &rect, 9, 0),
        p->OpenCloseDropDown(64, nullptr, nullptr), p->RepositionDropDownList(0), p->RadioButtonClick(0, 0),
        p->GetRadioButtonTextRect(0, 1, &rect), p->InvalidateRadioButtons(&rect, nullptr, 1),
        p->GetBorderRect(1, &rect, &rect), p->GetBorderSize(1, &rect, &size), p->PaintWithContext(nullptr),
        p->PaintBackground(nullptr, 5, nullptr)};
  };
  ASSERT_EQ(rpPaintService(p), nullptr);
  for (std::int32_t a : answers()) EXPECT_EQ(a, 0);
  p->DrawRowFocusIndicator(nullptr);  // nothing to do, nothing breaks

  // With a service every forwarder reaches it; painting with a context puts
  // the previous context back.
  auto* paint = new RecordingPaint;
  p->services[static_cast<int>(RPServiceSlot::PaintService)] = paint;
  std::int32_t marker = 0;
  auto* mine = reinterpret_cast<RPPaintContext*>(&marker);
  auto* before = reinterpret_cast<RPPaintContext*>(&rect);
  paint->current = before;
  const std::vector<std::int32_t> reached = answers();
  EXPECT_EQ(std::count(reached.begin(), reached.end(), 1), 15);
  EXPECT_EQ(p->PaintWithContext(mine), 0);
  EXPECT_EQ(paint->current, before);
  paint->calls.clear();
  p->PaintBackground(nullptr, 0x123, nullptr);
  ASSERT_EQ(paint->calls.size(), 1u);
  EXPECT_EQ(paint->calls[0].rfind("background 291 ", 0), 0u);
}

TEST_F(Services, TextLinesAndMnemonicsAreMeasured) {
  RPInstance* r = Store(kTwoColumns);
  ASSERT_NE(r, nullptr);
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  auto extent = [&](const std::u16string& text) {
    kvp::gdi::Size s{};
    kvp::gdi::get_text_extent_point32(dc, text.data(), static_cast<int>(text.size()), &s);
    return std::make_pair(s.cx, s.cy);
  };
  const std::int32_t line = extent(u"X").second;
  ASSERT_GT(line, 0);
  struct Case {
    std::u16string text;
    std::int32_t mnemonics;
    std::pair<std::int32_t, std::int32_t> size;
  } cases[] = {
      {u"ab\rwider line", 0, {extent(u"wider line").first, 2 * line}},
      {u"a&&b", 1, extent(u"a&b")},
      {u"&File", 1, extent(u"File")},
      {u"&File", 0, extent(u"&File")},
      {u"&", 1, extent(u"&")},
      {u"", 1, {0, 0}},
  };
  for (const Case& c : cases) {
    std::int32_t w = -1, h = -1;
    r->report->MeasureTextLines(dc, c.text.c_str(), &w, &h, c.mnemonics);
    EXPECT_EQ(std::make_pair(w, h), c.size) << Ascii(c.text);
  }
  kvp::gdi::TextMetric tm{};
  kvp::gdi::get_text_metrics(dc, &tm);
  EXPECT_EQ(r->report->GetFontLineHeight(dc), tm.tmHeight + tm.tmExternalLeading);
  kvp::gdi::delete_dc(dc);

  // The printing scale applies only while printing.
  r->printScaleX[0] = 3;
  r->printScaleX[1] = 2;
  EXPECT_EQ(r->report->HorizontalPrintScale(), 1.0);
  r->SetPrintingFlag(true);
  EXPECT_EQ(r->report->HorizontalPrintScale(), 1.5);
  EXPECT_EQ(r->report->VerticalPrintScale(), 1.0);  // no denominator
  r->SetPrintingFlag(false);
}

TEST_F(Services, RowFocusIndicatorTakesOnlyRealBitmaps) {
  RPInstance* r = Store(kTwoColumns);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  EXPECT_EQ(p->SetRowFocusIndicator(0x00070003, 1, nullptr), 1);
  EXPECT_EQ(r->focusKind, 1);
  EXPECT_EQ(r->focusX, 3);
  EXPECT_EQ(r->focusY, 7);
  // A number that is no bitmap is refused, and the indicator stays as it was.
  EXPECT_EQ(p->SetRowFocusIndicator(0, 12345, nullptr), -5);
  EXPECT_EQ(r->focusKind, 1);
  void* bitmap = kvp::gdi::create_bitmap(6, 4, 1, 32, nullptr);
  EXPECT_EQ(p->SetRowFocusIndicator(-1, reinterpret_cast<std::intptr_t>(bitmap), nullptr), 1);
  EXPECT_EQ(r->focusBitmap, bitmap);
  EXPECT_EQ(r->focusWidth, 6);
  EXPECT_EQ(r->focusHeight, 4);
  EXPECT_EQ(r->focusX, 0);
  EXPECT_EQ(p->SetRowFocusIndicator(0, 12345, u"hand.bmp"), 1);  // a named picture is the painter's to load
  EXPECT_EQ(r->focusBitmap, nullptr);
  EXPECT_EQ(Ascii(r->focusPicture), "hand.bmp");
  EXPECT_EQ(p->SetRowFocusIndicator(0, 0, nullptr), 1);
  EXPECT_EQ(r->focusPicture, nullptr);
  kvp::gdi::delete_object(bitmap);
}

TEST_F(Services, PrintProxyNotificationsReachTheOwner) {
  RPInstance* owner = Store(kTwoColumns);
  ASSERT_NE(owner, nullptr);
  static RPInstance* theOwner;
  static std::vector<std::intptr_t> seen;
  theOwner = owner;
  seen.clear();
  DS_SetNotifyFunc(owner, [](void* window, std::uint32_t, std::uintptr_t wParam, std::intptr_t, void*,
                             void*) -> std::intptr_t {
    seen.push_back(reinterpret_cast<std::intptr_t>(window));
    seen.push_back(static_cast<std::intptr_t>(wParam >> 16));
    seen.push_back(theOwner->notifyArgs[0]);
    rpSetRC(nullptr, 7, theOwner);
    return 5;
  });
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* proxy = rpCompile(Def(kTwoColumns).c_str(), error, nullptr, 0);
  ASSERT_NE(proxy, nullptr);
  made_.push_back(proxy);
  void* w = rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 100, 50, Parent(), 1, nullptr, proxy);
  ASSERT_NE(w, nullptr);
  const auto page = static_cast<std::uintptr_t>(2324) << 16;
  EXPECT_EQ(RPRowpane::ProxyNotify(w, kvp::WM_COMMAND, page, 0, nullptr, nullptr), 0);  // no owner yet
  EXPECT_TRUE(seen.empty());
  usr::set_prop(static_cast<HWND>(w), RP_PRINT_PROXY_OWNER, owner);
  proxy->notifyArgs[0] = 42;
  EXPECT_EQ(RPRowpane::ProxyNotify(w, kvp::WM_COMMAND, page, 0, nullptr, nullptr), 5);
  EXPECT_EQ(seen, (std::vector<std::intptr_t>{0, 2324, 42}));
  EXPECT_EQ(proxy->notifyAnswer, 7);  // the owner's answer reaches the proxy's print loop
  EXPECT_EQ(RPRowpane::ProxyNotify(nullptr, kvp::WM_COMMAND, page, 0, nullptr, nullptr), 0);
  usr::remove_prop(static_cast<HWND>(w), RP_PRINT_PROXY_OWNER);
}

// ---------------------------------------------------------------- editor text, statement, object position, host

TEST_F(Services, ScriptTextWaitsInTheEditorUntilTheCellMoves) {
  RPInstance* r = Store(kTwoColumns);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  char16_t text[16] = {};
  EXPECT_EQ(p->SetEditText(u"x"), -3);  // no rows, no current cell
  EXPECT_EQ(p->GetCurrentText(text, 16), -3);
  for (std::int32_t i = 0; i < 2; ++i) ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
  auto* editor = new RecordingEditor(r);
  p->services[static_cast<int>(RPServiceSlot::EditStyle2)] = editor;
  ASSERT_EQ(p->SetCurrentRowCol(1, 1), 0);
  EXPECT_EQ(p->GetCurrentText(text, 16), -6);  // nothing typed
  r->stateFlags &= ~RP_STATE_EDIT_CHANGED;
  EXPECT_EQ(p->SetEditText(u"Green"), 0);
  EXPECT_NE(r->stateFlags & RP_STATE_EDIT_CHANGED, 0u);
  EXPECT_EQ(editor->put, std::vector<std::u16string>{u"Green"});
  EXPECT_EQ(p->GetCurrentText(text, 3), 0);  // cut to the buffer
  EXPECT_EQ(std::u16string(text), u"Gr");
  EXPECT_EQ(p->GetCurrentTextLength(), 5);
  ASSERT_EQ(p->SetCurrentRowCol(2, 1), 0);   // the text stays behind
  EXPECT_EQ(p->GetCurrentText(text, 16), -6);
}

TEST_F(Services, OwnerReplacesTheStatementOnlyWhileThePreviewIsOut) {
  RPInstance* r = Store(kTwoColumns);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  EXPECT_EQ(p->SetSQLSyntax(u"select 1"), -5);
  EXPECT_EQ(p->GetSQLPreview(), nullptr);
  static RPInstance* store;
  static std::u16string seen;
  store = r;
  seen.clear();
  DS_SetNotifyFunc(r, [](void*, std::uint32_t, std::uintptr_t, std::intptr_t, void*, void*) -> std::intptr_t {
    seen = store->report->GetSQLPreview();
    EXPECT_EQ(store->report->SetSQLSyntax(u"select a, b from t where b > 1"), 0);
    // The argument area names the new text.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(store->notifyArgs[2])),
              u"select a, b from t where b > 1");
    return 0;
  });
  r->eventFlags[1] |= 1u << 29;
  RPNotifyArgs preview;
  preview.statement = u"select a, b from t";
  EXPECT_EQ(rpNotifyOwner(r, RP_NOTIFY_SQL_PREVIEW, &preview), 0);
  EXPECT_EQ(seen, u"select a, b from t");
  EXPECT_EQ(preview.statement, u"select a, b from t where b > 1");
  EXPECT_EQ(p->SetSQLSyntax(u"select 1"), -5);  // the preview is over
}

TEST_F(Services, ObjectsMoveBetweenBandsAndTheForegroundIsMadeForThem) {
  RPInstance* r = Store(u"rowpane(units=1)\n" + kTwoColumns + u"header[2](height=20) header[1](height=10)");
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  RPGob* label = p->FindObjectByName(u"label");
  ASSERT_NE(label, nullptr);
  ASSERT_EQ(p->foreground, nullptr);
  ASSERT_EQ(p->SetObjectPosition(u"LABEL", u"Foreground", 0), 0);
  ASSERT_NE(p->foreground, nullptr);
  EXPECT_EQ(p->foreground->definition->height, 1);
  EXPECT_EQ(p->foreground->first, label);
  EXPECT_EQ(label->definition->band, r->foreground);
  EXPECT_EQ(r->foreground->firstObject, label->definition);
  for (RPGob* o = p->detail->first; o; o = o->next) EXPECT_NE(o, label);

  // Head or tail of a header band's list; both lists stay linked.
  RPGob* total = p->FindObjectByName(u"total");
  RPBand* second = p->FindBandInstance(2);
  ASSERT_EQ(p->SetObjectPosition(u"label", u"header[2]", 1), 0);
  ASSERT_EQ(p->SetObjectPosition(u"total", u"header[2]", 1), 0);
  EXPECT_EQ(second->first, label);
  EXPECT_EQ(second->last, total);
  EXPECT_EQ(second->definition->lastObject, total->definition);
  EXPECT_EQ(total->prev, label);
  EXPECT_EQ(p->foreground->first, nullptr);
  ASSERT_EQ(p->SetObjectPosition(u"total", u"no such band", 0), 0);  // stays, now at the head
  EXPECT_EQ(second->first, total);
  EXPECT_EQ(p->SetObjectPosition(u"nothing", u"detail", 0), -5);
  r->optionFlags |= RP_OPTION_NESTED_SCOPE;
  EXPECT_EQ(p->SetObjectPosition(u"label", u"detail", 0), -5);
  r->optionFlags &= ~RP_OPTION_NESTED_SCOPE;

  kvp::gdi::Rect rect{};
  p->GetObjectRect(nullptr, &rect, 5);
  EXPECT_EQ(rect.left, -1);
  EXPECT_EQ(rect.top, -1);
  EXPECT_EQ(rect.right, -1);
  EXPECT_EQ(rect.bottom, -1);
}

struct HostCall {
  void* data;
  std::u16string name;
};
std::vector<HostCall> g_hostCalls;
std::int32_t host_answer(void* data, const char16_t* name, char16_t* buffer, std::int32_t size) {
  g_hostCalls.push_back({data, name});
  if (size > 2) buffer[0] = u'v';
  return 1;
}

TEST_F(Services, HostCallbacksAreFoundAlongTheInstanceChain) {
  RPInstance* child = Store(kTwoColumns);
  RPInstance* parent = Store(kTwoColumns);
  ASSERT_TRUE(child && parent);
  g_hostCalls.clear();
  RPRowpane* p = child->report;
  char16_t buffer[8] = {u'x', u'x', u'x'};
  EXPECT_FALSE(p->HasWebContext());
  EXPECT_EQ(p->GetWebContextValue(u"a/b", buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);  // cleared even without an answer
  child->parentInstance = parent;
  parent->hostCallback[0] = host_answer;
  parent->hostCallbackData = &g_hostCalls;
  EXPECT_TRUE(p->HasWebContext());
  EXPECT_EQ(p->GetHostCallback2(), nullptr);
  EXPECT_EQ(p->GetWebContextValue(u"session/user/name", buffer, 8), 1);
  ASSERT_EQ(g_hostCalls.size(), 1u);
  EXPECT_EQ(g_hostCalls[0].name, u"session\\user\\name");
  EXPECT_EQ(g_hostCalls[0].data, &g_hostCalls);
  EXPECT_EQ(buffer[0], u'v');

  // A destroyed parent is not asked; the crosstab's companion is.
  child->parentInstance = nullptr;
  child->companionInstance = parent;
  EXPECT_EQ(p->GetHostCallback(), &host_answer);
  int value = 0;
  parent->report->hostValue = &value;
  EXPECT_EQ(p->GetHostValue(), &value);
  parent->report->Destroy();
  EXPECT_EQ(p->GetHostCallback(), nullptr);
  EXPECT_EQ(p->GetHostValue(), nullptr);
  child->companionInstance = nullptr;
}

// A layout runner that records its calls.
std::vector<RPRowpane*> g_layouts;
std::int32_t record_layout(RPRowpane* report, std::int32_t, std::int32_t) {
  g_layouts.push_back(report);
  return 3;
}

TEST_F(Services, MissingServicesFailVisibly) {
  RPInstance* r = Store(kTwoColumns);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  EXPECT_EQ(p->RunLayout(0, 0), -1);
  EXPECT_EQ(p->PrintJob(0, nullptr, 0), -1);
  EXPECT_EQ(p->PrintCancel(), -1);
  EXPECT_EQ(p->ScrollToRow(1), 0);
  EXPECT_EQ(p->ScrollByCommand(1316), 0);
  EXPECT_EQ(p->SpreadSheetIsGrid(), 0);
  g_layouts.clear();
  RPLayoutRunner previous = rpSetLayoutRunner(record_layout);
  EXPECT_EQ(p->RunLayout(1, 2), 3);
  rpSetLayoutRunner(previous);
  EXPECT_EQ(g_layouts, std::vector<RPRowpane*>{p});
}


// ---------------------------------------------------------------- required items, groups, sharing, requests

const std::u16string kRequired =
    u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\") "
    u"column=(type=char(10) name=c dbname=\"c\") "
    u"column=(type=char(10) name=d dbname=\"d\" values=\"On\tY/Off\tnull!/\") retrieve=\"select a, b, c, d from t\")\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"10\" width=\"40\" name=a_box edit.limit=0 edit.required=yes)\n"
    u"column(band=detail id=2 x=\"50\" y=\"0\" height=\"10\" width=\"40\" name=b_box edit.limit=0)\n"
    u"column(band=detail id=3 x=\"100\" y=\"0\" height=\"10\" width=\"40\" name=c_box "
    u"checkbox.text=\"x\" checkbox.on=\"Y\" checkbox.off=\"N\")\n"
    u"column(band=detail id=4 x=\"150\" y=\"0\" height=\"10\" width=\"40\" name=d_box radiobuttons.columns=1)\n";

TEST_F(Services, RequiredItemsAreFoundCellByCell) {
  RPInstance* r = Store(kRequired);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  // Row 1 is complete; row 2 lacks a and c; row 3 lacks c. Null b (plain
  // edit) and null d (its values hold "null!") are never missing.
  const char16_t* rows[3][2] = {{u"x", u"Y"}, {nullptr, nullptr}, {u"z", nullptr}};
  for (auto& row : rows) {
    const std::int32_t n = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    ASSERT_GT(n, 0);
    if (row[0]) {
      ASSERT_EQ(tblSetItemString(r, n - 1, 1, row[0]), 0);
    }
    if (row[1]) {
      ASSERT_EQ(tblSetItemString(r, n - 1, 3, row[1]), 0);
    }
  }
  struct Case {
    std::int32_t row, column, onlyModified, buffer;
    std::int32_t foundRow, foundColumn;
    const char16_t* name;
  } cases[] = {
      {0, 0, 0, RP_BUFFER_PRIMARY, 2, 1, u"a"},   // from the first cell
      {2, 2, 0, RP_BUFFER_PRIMARY, 2, 3, u"c"},   // further along the row
      {2, 9, 0, RP_BUFFER_PRIMARY, 3, 3, u"c"},   // past the last column: the next row
      {4, 1, 0, RP_BUFFER_PRIMARY, 0, 0, nullptr},
      {1, 1, 0, RP_BUFFER_DELETE, 0, 0, nullptr},  // only the primary and filter buffers
  };
  for (const Case& c : cases) {
    std::int32_t row = c.row, column = c.column;
    const char16_t* name = u"?";
    EXPECT_EQ(p->FindRequired(c.buffer, &row, &column, &name, c.onlyModified), 0);
    EXPECT_EQ(row, c.foundRow) << c.row << "," << c.column;
    EXPECT_EQ(column, c.foundColumn) << c.row << "," << c.column;
    EXPECT_EQ(name ? std::u16string(name) : u"-", c.name ? c.name : u"-");
  }
  // Only rows changed since the last update are searched with the flag.
  ASSERT_EQ(p->ResetUpdate(), 0);
  ASSERT_EQ(tblSetItemString(r, 2, 1, u"w"), 0);
  std::int32_t row = 1, column = 1;
  const char16_t* name = nullptr;
  EXPECT_EQ(p->FindRequired(RP_BUFFER_PRIMARY, &row, &column, &name, 1), 0);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 3);
  EXPECT_EQ(p->FindRequired(RP_BUFFER_PRIMARY, nullptr, &column, &name, 0), -5);
  EXPECT_EQ(p->FindRequired(RP_BUFFER_PRIMARY, &row, &column, nullptr, 0), -5);
}

TEST_F(Services, GroupChangesAndHeaderHeightsOfARow) {
  RPInstance* r = Store(u"rowpane(units=1)\n" + kTwoColumns +
                        u"detail(height=12) group(level=1 by=(\"a\") header.height=5) "
                        u"group(level=2 by=(\"b\") header.height=7)");
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  const std::pair<const char16_t*, const char16_t*> values[] = {{u"R", u"1"}, {u"R", u"2"}, {u"R", u"2"}, {u"G", u"2"}};
  for (const auto& [a, b] : values) {
    const std::int32_t n = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    ASSERT_EQ(tblSetItemString(r, n - 1, 1, a), 0);
    ASSERT_EQ(tblSetItemString(r, n - 1, 2, b), 0);
  }
  tblBuildGroups(r, 0);
  // Level 1 changes at row 4; level 2 (or an outer one) at rows 2 and 4.
  EXPECT_EQ(p->FindGroupChange(2, 1), 4);
  EXPECT_EQ(p->FindGroupChange(2, 2), 2);
  EXPECT_EQ(p->FindGroupChange(3, 2), 4);
  EXPECT_EQ(p->FindGroupChange(0, 0), 1);  // row and level below 1 count as 1
  EXPECT_EQ(p->FindGroupChange(5, 1), 0);

  // Row heights: the detail's, a row's own, and with the group headers
  // that start at the row.
  EXPECT_EQ(p->GetRowHeight(0), 12);
  ASSERT_EQ(p->SetDetailHeight(2, 2, 30), 0);
  EXPECT_EQ(p->GetRowHeight(1), 30);
  p->flags |= RP_REPORT_GROUP_SUPPRESS;
  EXPECT_EQ(p->GetRowHeightEx(0), 12);  // both headers start at the first row
  EXPECT_EQ(p->GetRowHeightEx(1), 7);   // only the inner one
  EXPECT_EQ(p->GetRowHeightEx(2), 0);   // none
  EXPECT_EQ(p->GetRowGroupRecord(2, 1), p->GetRowGroupRecord(1, 0));
  p->flags &= ~RP_REPORT_GROUP_SUPPRESS;
  EXPECT_EQ(p->GetRowHeightEx(1), 30);
}

TEST_F(Services, SharingAndTheDatabaseRequest) {
  RPInstance* owner = Store(kTwoColumns);
  RPInstance* sharer = Store(kTwoColumns);
  ASSERT_TRUE(owner && sharer);
  for (int i = 0; i < 2; ++i) ASSERT_GT(tblInsertRow(owner, 0, RP_BUFFER_PRIMARY, 0), 0);
  RPRowpane* p = owner->report;
  EXPECT_EQ(p->ShareData(owner), -5);
  EXPECT_EQ(p->ShareData(nullptr), -5);
  sharer->optionFlags |= RP_OPTION_NESTED_SCOPE;
  EXPECT_EQ(p->ShareData(sharer), -5);
  sharer->optionFlags &= ~RP_OPTION_NESTED_SCOPE;
  ASSERT_EQ(p->ShareData(sharer), 0);
  EXPECT_EQ(sharer->report->RowCount(), 2);
  // The sharer hands a further sharing to the report whose rows it shows.
  RPInstance* third = Store(kTwoColumns);
  ASSERT_EQ(sharer->report->ShareData(third), 0);
  EXPECT_EQ(third->dataTable->shareOwner, owner);
  EXPECT_EQ(sharer->report->ShareDataOff(), 0);
  EXPECT_EQ(sharer->report->RowCount(), 0);
  EXPECT_EQ(third->report->RowCount(), 2);

  // Without a database request there is nothing to cancel; a running
  // fetch is marked and ends at its next row; an idle request is asked.
  RPDataTable* t = owner->dataTable;
  EXPECT_EQ(p->DBCancel(), -3);
  KvDbRequest request{};
  t->cursorBlock = &request;
  t->flags |= RP_TABLE_FETCHING;
  EXPECT_EQ(p->DBCancel(), 1);
  EXPECT_TRUE(t->flags & RP_TABLE_CANCEL);
  int transaction = 0;
  ASSERT_EQ(p->SetTransObject(&transaction), 0);
  t->flags &= ~RP_TABLE_CANCEL;
  EXPECT_EQ(p->ResetTransObject(), 0);
  EXPECT_EQ(t->transaction, nullptr);
  EXPECT_TRUE(t->flags & RP_TABLE_CANCEL);  // the fetch that ran is cancelled first
  t->flags &= ~(RP_TABLE_FETCHING | RP_TABLE_CANCEL);
  t->cursorBlock = nullptr;
}

TEST_F(Services, UpdatePreviewRowAndTheEditorWindow) {
  RPInstance* r = Store(kTwoColumns);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  EXPECT_EQ(p->GetUpdateSQLRow(), -5);
  EXPECT_EQ(p->GetUpdateSQLQueue(), -5);
  static RPInstance* store;
  static std::vector<std::int32_t> seen;
  store = r;
  seen.clear();
  DS_SetNotifyFunc(r, [](void*, std::uint32_t, std::uintptr_t, std::intptr_t, void*, void*) -> std::intptr_t {
    seen.push_back(store->report->GetUpdateSQLRow());
    seen.push_back(store->report->GetUpdateSQLQueue());
    return 0;
  });
  r->eventFlags[1] |= 1u << 29;
  RPNotifyArgs update;
  update.word[1] = 3;  // an update statement
  update.word[5] = 4;  // for the fifth row
  update.statement = u"update t set a = 'x'";
  EXPECT_EQ(rpNotifyOwner(r, RP_NOTIFY_SQL_PREVIEW, &update), 0);
  RPNotifyArgs select;
  select.word[1] = 1;
  EXPECT_EQ(rpNotifyOwner(r, RP_NOTIFY_SQL_PREVIEW, &select), 0);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{5, 1, -5, -5}));
  EXPECT_EQ(p->GetUpdateSQLRow(), -5);

  // The current editor's window for an editing style, none for a check box.
  class WindowedEditor : public RecordingEditor {
   public:
    using RecordingEditor::RecordingEditor;
    void* EditWindow() const override { return reinterpret_cast<void*>(0x77); }
  };
  for (int i = 0; i < 2; ++i) ASSERT_GT(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 0);
  EXPECT_EQ(p->GetCurrentObjectHandle(), nullptr);
  p->services[static_cast<int>(RPServiceSlot::EditStyle2)] = new WindowedEditor(r);
  EXPECT_EQ(p->GetCurrentObjectHandle(), nullptr);  // no current column
  ASSERT_EQ(p->SetCurrentRowCol(1, 1), 0);
  EXPECT_EQ(p->GetCurrentObjectHandle(), reinterpret_cast<void*>(0x77));
  auto* box = static_cast<RPColumnDef*>(r->dataTable->columns[1].object);
  box->editStyle = RP_EDIT_CHECKBOX;
  EXPECT_EQ(p->GetCurrentObjectHandle(), nullptr);
  r->stateFlags |= RP_STATE_QUERYMODE;  // the criteria editor
  EXPECT_EQ(p->GetCurrentObjectHandle(), reinterpret_cast<void*>(0x77));
  r->stateFlags &= ~RP_STATE_QUERYMODE;
  box->editStyle = RP_EDIT_EDIT;
}

TEST_F(Services, NamesAlongTheOwningInstances) {
  RPInstance* child = Store(kTwoColumns);
  RPInstance* parent = Store(kTwoColumns);
  ASSERT_TRUE(child && parent);
  static char16_t parentName[] = u"d_orders";
  parent->definitionName = parentName;
  child->parentInstance = parent;
  EXPECT_EQ(child->report->IsAncestorNamed(u"D_Orders"), 1);
  EXPECT_EQ(child->report->IsAncestorNamed(u"d_order"), 0);
  EXPECT_EQ(child->report->IsAncestorNamed(nullptr), 0);
  parent->report->Destroy();  // a destroyed owner is not read
  EXPECT_EQ(child->report->IsAncestorNamed(u"d_orders"), 0);
  child->parentInstance = nullptr;
}

// Services that record what the row operations hand them.
class RecordingRender : public IRPRenderService {
 public:
  std::int32_t SaveAs(void* request) override { calls.push_back("save"); return request ? 4 : 0; }
  std::int32_t Import(std::int32_t kind, void*) override { calls.push_back("import " + std::to_string(kind)); return 9; }
  std::vector<std::string> calls;
};
class RecordingOle : public IRPOleColumnService {
 public:
  std::int32_t Activate(std::int32_t row, std::int32_t column, std::int32_t verb) override {
    return row * 100 + column * 10 + verb;
  }
};

TEST_F(Services, RendererOleAndInkRequestsNeedTheirServices) {
  RPInstance* r = Store(u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=blob name=p dbname=\"p\") "
                        u"retrieve=\"select a, p from t\")\n");
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  ASSERT_GT(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 0);
  int request = 0;
  void* block = &request;
  EXPECT_EQ(p->SaveAs(&request), -1);
  EXPECT_EQ(p->ImportData(1, nullptr), -1);
  EXPECT_EQ(p->OleActivate(1, 2, 0), -1);
  EXPECT_EQ(p->ResetInk(nullptr, 0), -1);
  EXPECT_EQ(p->SaveInkBlob(nullptr, 1, &block), -1);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(p->SaveInk(nullptr, 1, u"f", 0), -1);
  EXPECT_EQ(p->SaveInkPicture(nullptr, 1, u"f", 0), -1);
  auto* render = new RecordingRender;
  p->services[static_cast<int>(RPServiceSlot::Renderer)] = render;
  p->services[static_cast<int>(RPServiceSlot::Cell3)] = new RecordingOle;
  EXPECT_EQ(p->SaveAs(&request), 4);
  EXPECT_EQ(p->ImportData(2, nullptr), 9);
  EXPECT_EQ(render->calls, (std::vector<std::string>{"save", "import 2"}));
  EXPECT_EQ(p->OleActivate(1, 2, 3), 123);
  EXPECT_EQ(p->OleActivate(2, 2, 0), -1);  // no such row
  EXPECT_EQ(p->OleActivate(1, 1, 0), -2);  // not a blob column
  r->processing = RP_STYLE_CROSSTAB;
  EXPECT_EQ(p->ImportData(2, nullptr), -13);
  r->processing = 0;
}

// ---------------------------------------------------------------- full state and storages

std::u16string Texts(RPInstance* r) {
  std::u16string out;
  RPDataBuffer* b = r->dataTable->primaryBuffer;
  for (std::int32_t i = 0; b && i < b->rowCount; ++i) {
    const auto* v = static_cast<const char16_t*>(b->GetItem(i, 1));
    out += v ? v : u"-";
    out += u'|';
  }
  return out;
}

TEST_F(Services, FullStateMakesTheInstanceAgain) {
  RPInstance* r = Store(kTwoColumns);
  ASSERT_NE(r, nullptr);
  for (const char16_t* a : {u"Red", u"Green"}) {
    const std::int32_t n = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    ASSERT_EQ(tblSetItemString(r, n - 1, 1, a), 0);
  }
  DS_SetNotifyFunc(r, callback);
  std::uint8_t* blob = nullptr;
  std::int32_t size = 0;
  ASSERT_GT(r->report->GetFullState(&blob, &size), 0);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob[0], 0xD0);  // a compound file image
  std::int32_t unused = 5;
  EXPECT_EQ(r->report->GetFullState(nullptr, &unused), -1);
  EXPECT_EQ(unused, 0);

  RPInstance* made = nullptr;
  ASSERT_EQ(RPRowpane::LoadFromMemoryStorage(r, blob, size, nullptr, &made), 1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Texts(made), u"Red|Green|");
  EXPECT_EQ(made->notifyFunc, &callback);  // carried over
  EXPECT_EQ(made->optionFlags & 0x810u, 0u);
  rpFree(made);

  // Other columns: made, but nothing of the previous one is carried over.
  RPInstance* other = Store(u"table(column=(type=long name=n dbname=\"n\") retrieve=\"select n from t\")\n");
  ASSERT_NE(other, nullptr);
  DS_SetNotifyFunc(other, callback);
  ASSERT_EQ(RPRowpane::LoadFromMemoryStorage(other, blob, size, nullptr, &made), 2);
  EXPECT_EQ(made->notifyFunc, nullptr);
  EXPECT_EQ(made->style, other->style);
  rpFree(made);
  other->processing = 5;
  ASSERT_EQ(RPRowpane::LoadFromMemoryStorage(other, blob, size, nullptr, &made), 3);
  rpFree(made);
  other->processing = 0;

  // Bytes that are no storage, or a cut one, make nothing.
  std::vector<std::uint8_t> cut(blob, blob + size / 2);
  EXPECT_EQ(RPRowpane::LoadFromMemoryStorage(r, cut.data(), static_cast<std::int32_t>(cut.size()), nullptr, &made), -1);
  EXPECT_EQ(made, nullptr);
  const std::uint8_t junk[64] = {1, 2, 3};
  EXPECT_EQ(RPRowpane::LoadFromMemoryStorage(r, junk, sizeof junk, nullptr, &made), -1);
  kvstg_fee(r->storage, blob);
}

TEST_F(Services, RowsTravelThroughACallersStorage) {
  RPInstance* r = Store(kTwoColumns);
  RPInstance* fresh = Store(kTwoColumns);
  ASSERT_TRUE(r && fresh);
  for (const char16_t* a : {u"x", u"y", u"z"}) {
    const std::int32_t n = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    ASSERT_EQ(tblSetItemString(r, n - 1, 1, a), 0);
  }
  kvp::IStorage* root = nullptr;
  ASSERT_EQ(kvp::stg::create_memory_storage(kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE, &root), kvp::S_OK);
  ASSERT_EQ(r->report->WriteDataStreams(root, 0), 0);
  EXPECT_EQ(fresh->report->LoadDataFromStorage(nullptr), -5);
  ASSERT_EQ(fresh->report->LoadDataFromStorage(root), 0);
  EXPECT_EQ(Texts(fresh), u"x|y|z|");
  EXPECT_EQ(fresh->report->LoadStorageEntry(root, u"nothing"), 0);

  kvp::IStorage* whole = nullptr;
  ASSERT_EQ(kvp::stg::create_memory_storage(kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE, &whole), kvp::S_OK);
  EXPECT_EQ(r->report->WriteFullStateStorage(whole, 1), 3);
  EXPECT_EQ(r->report->WriteFullStateStorage(nullptr, 1), -5);
  whole->Release();
  root->Release();
}

// A printer that prints one page: it tells the owner and keeps the answer.
class PagePrinter : public IRPPrinterService {
 public:
  explicit PagePrinter(RPRowpane* report) : report_(report) {}
  std::int32_t PrintJob(std::int32_t showCancel, kvp::HDC outside, std::int32_t dialog) override {
    jobs.push_back({showCancel, static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(outside)), dialog});
    answers.push_back(report_->NotifyOwner(2324));
    return 1;
  }
  std::int32_t PrintCancel() override { return -1; }
  std::int32_t MarginHitTest(std::int32_t, std::int32_t, void**) override { return 1; }
  std::int32_t ComputeMetrics(kvp::HDC) override { return 1; }
  std::int32_t SetClip(kvp::HDC, const kvp::gdi::Rect*) override { return 1; }
  static inline std::vector<std::vector<std::int32_t>> jobs;
  static inline std::vector<std::int32_t> answers;

 private:
  RPRowpane* report_;
};

TEST_F(Services, WindowlessStoresPrintThroughAProxy) {
  RPInstance* owner = Store(kTwoColumns);
  ASSERT_NE(owner, nullptr);
  ASSERT_GT(tblInsertRow(owner, 0, RP_BUFFER_PRIMARY, 0), 0);
  // Without a printer nothing prints, visibly.
  EXPECT_EQ(owner->report->PrintThroughProxy(1, reinterpret_cast<kvp::HDC>(2)), -1);

  static RPInstance* theOwner;
  static std::vector<std::int32_t> codes;
  theOwner = owner;
  codes.clear();
  DS_SetNotifyFunc(owner, [](void* window, std::uint32_t, std::uintptr_t wParam, std::intptr_t, void*,
                             void*) -> std::intptr_t {
    EXPECT_EQ(window, nullptr);
    codes.push_back(static_cast<std::int32_t>(wParam >> 16));
    rpSetRC(nullptr, 6, theOwner);
    return 0;
  });
  owner->eventFlags[0] = 1u << 9;  // the owner listens to pages only
  PagePrinter::jobs.clear();
  PagePrinter::answers.clear();
  auto previous = rpObjectHooks().createService;
  rpObjectHooks().createService = [](RPRowpane* report, RPServiceSlot slot) -> RPRuntimeService* {
    return slot == RPServiceSlot::PrintContext ? new PagePrinter(report) : nullptr;
  };
  const std::int32_t printed = owner->report->PrintThroughProxy(1, reinterpret_cast<kvp::HDC>(2));
  rpObjectHooks().createService = previous;
  EXPECT_EQ(printed, 1);
  EXPECT_EQ(PagePrinter::jobs, (std::vector<std::vector<std::int32_t>>{{1, 2, 0}}));
  EXPECT_EQ(codes, std::vector<std::int32_t>{2324});
  EXPECT_EQ(PagePrinter::answers, std::vector<std::int32_t>{6});  // the owner's answer reached the print loop
}

class RowStates : public rows::Rows {};

TEST_F(RowStates, SelectionResetUpdateAndTheCurrentRow) {
  RPInstance* r = Store({u"a", u"b", u"c"});
  RPRowpane* p = r->report;
  EXPECT_EQ(p->SelectRow(4, 1, 0), -1);
  EXPECT_EQ(p->SelectRow(2, 1, 0), 0);
  EXPECT_EQ(p->IsSelected(2), 1);
  EXPECT_EQ(p->IsSelected(1), 0);
  EXPECT_EQ(p->IsSelected(9), -1);
  EXPECT_EQ(p->GetSelectedRow(0), 2);
  EXPECT_EQ(p->GetSelectedRow(2), 0);
  EXPECT_EQ(p->SelectRow(0, 1, 0), 0);  // every row
  EXPECT_EQ(p->GetSelectedRow(2), 3);
  EXPECT_EQ(p->SelectRow(0, 0, 0), 0);
  EXPECT_EQ(p->GetSelectedRow(0), 0);
  r->optionFlags |= RP_OPTION_NESTED_SCOPE;
  EXPECT_EQ(p->SelectRow(1, 1, 0), -5);
  EXPECT_EQ(p->GetCurrentRow(), 0);
  r->optionFlags &= ~RP_OPTION_NESTED_SCOPE;

  // New rows are new and modified; ResetUpdate makes them plain rows and
  // empties the delete buffer.
  RPDataBuffer* b = r->dataTable->primaryBuffer;
  ASSERT_NE(b->Header(0)->status, 0);
  ASSERT_EQ(p->RowsMove(3, 3, RP_BUFFER_PRIMARY, nullptr, 1, RP_BUFFER_DELETE, 1), 0);
  ASSERT_EQ(p->DeletedCount(), 1);
  EXPECT_EQ(p->ResetUpdate(), 0);
  EXPECT_EQ(p->DeletedCount(), 0);
  EXPECT_EQ(p->ModifiedCount(), 0);
  for (std::int32_t i = 0; i < b->rowCount; ++i) EXPECT_EQ(b->Header(i)->status, 0) << i;
  EXPECT_EQ(Notes(r), u"ab");
  EXPECT_EQ(p->InsertRow(1, 0, 0), 1);
  EXPECT_EQ(p->RowCount(), 3);
  EXPECT_EQ(p->DeleteRow(3, 0), 1);
  EXPECT_EQ(Notes(r), u"-a");
  r->processing = RP_STYLE_CROSSTAB;
  EXPECT_EQ(p->InsertRow(0, 0, 0), 0);
  r->processing = 0;
}

// ---------------------------------------------------------------- child instances, graphs and forwarders by name

const std::u16string kChildren =
    u"table(column=(type=char(10) name=a dbname=\"a\" values=\"Red\tR/\") column=(type=long name=b dbname=\"b\") "
    u"retrieve=\"select a, b from t\")\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"10\" width=\"40\" name=a_box "
    u"ddrp.name=\"d_colours\" ddrp.displaycolumn=\"name\" ddrp.datacolumn=\"code\")\n"
    u"column(band=detail id=2 x=\"50\" y=\"0\" height=\"10\" width=\"40\" name=b_box)\n"
    u"report(band=detail dataobject=\"d_lines\" x=\"1\" y=\"20\" height=\"30\" width=\"40\" name=lines)\n"
    u"text(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" text=\"t\" name=label)\n";

// An edit-style service that records every request and knows one
// drop-down child.
class RecordingStyles : public IRPEditStyleService {
 public:
  RPCodeTable* BuildCodeTable(std::int32_t column) override { return Table("build " + std::to_string(column)); }
  RPCodeTable* SetCodeTablePair(RPCodeTable*, std::int32_t index, const char16_t*, std::int32_t side) override {
    return Table("pair " + std::to_string(index) + " " + std::to_string(side));
  }
  char16_t* DisplayToData(char16_t*, std::int32_t) override { return Text("to data"); }
  std::int32_t FormatColumnValue(char16_t*, std::int32_t row, std::int32_t) override {
    return Called("format " + std::to_string(row));
  }
  std::int32_t FindDropDownRow(const char16_t*, RPGob*, std::int32_t side) override {
    return Called("find " + std::to_string(side));
  }
  char16_t* GetDropDownDataText(RPGob*, std::int32_t row, std::int32_t*) override {
    return Text("data " + std::to_string(row));
  }
  char16_t* DropDownDisplayToData(RPGob*, char16_t*) override { return Text("dd to data"); }
  std::int32_t GetDropDownDisplayText(char16_t*, std::int32_t row, RPGob*, std::int32_t) override {
    return Called("display " + std::to_string(row));
  }
  std::int32_t SearchDropDownAsTyped(void*, const char16_t*) override { return Called("typed"); }
  std::int32_t FindDropDownPrefix(void*, char16_t*) override { return Called("prefix"); }
  std::int32_t IsDropDownNamed(const char16_t*) override { return Called("named"); }
  void RetrieveDropDownReports(RPGob*) override { Called("retrieve"); }
  RPInstance* DropDownChild(RPGob* column) override {
    Called("child");
    return column && column->definition && column->definition->kind == RP_GOB_COLUMN ? child : nullptr;
  }
  std::int32_t Called(const std::string& what) {
    calls.push_back(what);
    return 1;
  }
  RPCodeTable* Table(const std::string& what) {
    Called(what);
    return &table;
  }
  char16_t* Text(const std::string& what) {
    Called(what);
    return text;
  }
  std::vector<std::string> calls;
  RPInstance* child = nullptr;
  RPCodeTable table{};
  char16_t text[2] = u"t";
};

// A nested-report run time that makes nothing itself: it hands out one
// instance per master row and records what it is asked.
struct NestedRows : RPNestedRuntime {
  RPInstance* Acquire(RPRowpane*, RPReportDef* d, std::int32_t row, bool retrieve, bool* kept) override {
    calls.push_back(std::string(retrieve ? "acquire+ " : "acquire ") + std::to_string(row) + " " +
                    std::to_string(d->kind));
    *kept = keep;
    return nested;
  }
  void Release(RPRowpane*, RPReportDef*, std::int32_t row, RPInstance*) override {
    calls.push_back("release " + std::to_string(row));
  }
  std::vector<std::string> calls;
  RPInstance* nested = nullptr;
  bool keep = true;
};

TEST_F(Services, ChildInstancesAndGraphsAreFoundByName) {
  RPInstance* r = Store(kChildren);
  RPInstance* child = Store(kTwoColumns);
  ASSERT_TRUE(r && child);
  RPRowpane* p = r->report;

  // A drop-down report column names its child, through the edit styles.
  EXPECT_EQ(p->GetObjectIdByName(u"A_Box"), nullptr);  // no edit-style service: none
  auto* styles = new RecordingStyles;
  styles->child = child;
  p->services[static_cast<int>(RPServiceSlot::EditStyle1)] = styles;
  EXPECT_EQ(p->GetObjectIdByName(u"A_Box"), child);
  EXPECT_EQ(p->GetObjectIdByName(u"a_box\t"), nullptr);
  HWND parent = Parent();
  child->window = rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 50, 50, parent, 3, nullptr, Compile());
  ASSERT_NE(child->window, nullptr);
  EXPECT_EQ(p->GetChildWindowByName(u"a_box"), child->window);
  child->window = nullptr;
  for (const char16_t* none : {u"b_box", u"label", u"nothing", u""})
    EXPECT_EQ(p->GetObjectIdByName(none), nullptr) << Ascii(none);
  EXPECT_EQ(p->GetObjectIdByName(nullptr), nullptr);
  EXPECT_EQ(p->GetObjectIdByName(std::u16string(391, u'a').c_str()), nullptr);  // longer than any name kept
  EXPECT_EQ(p->GetChildWindowByName(u"label"), nullptr);

  // A nested report object: its instance for a row; in a composite report
  // by name alone, made without rows for the one row a composite has.
  NestedRows rows;
  RPNestedRuntime* before = rpSetNestedRuntime(&rows);
  RPInstance* nested = Store(kTwoColumns);
  rows.nested = nested;
  EXPECT_EQ(p->GetNestedInstance(u"LINES", 1), nullptr);  // no rows
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  // A report whose rows own nested reports is itself no nested instance.
  EXPECT_TRUE(r->optionFlags & RP_OPTION_NESTED);
  EXPECT_FALSE(rpIsNestedInstance(r));
  r->dataTable->currentRow = 0;
  EXPECT_EQ(p->GetCurrentRow(), 1);
  EXPECT_EQ(p->GetObjectIdByName(u"lines"), nullptr);    // not a composite report
  EXPECT_EQ(p->GetNestedInstance(u"lines", 2), nullptr);
  EXPECT_EQ(p->GetNestedInstance(u"label", 1), nullptr);
  EXPECT_EQ(p->GetNestedInstance(u"LINES", 1), nested);
  rows.keep = false;
  EXPECT_EQ(p->GetNestedInstance(u"lines", 1), nested);
  EXPECT_EQ(rows.calls, (std::vector<std::string>{"acquire+ 0 11", "acquire+ 0 11", "release 0"}));
  rows.calls.clear();
  rows.keep = true;
  r->processing = 5;
  ASSERT_EQ(p->RowsDiscard(1, 1, RP_BUFFER_PRIMARY), 0);
  EXPECT_EQ(p->GetObjectIdByName(u"lines"), nested);
  EXPECT_EQ(p->RowCount(), 1);  // the empty composite got its row
  nested->optionFlags |= 0x2000000u;  // its rows own nested reports of their own
  EXPECT_EQ(p->GetObjectIdByName(u"lines"), nullptr);
  nested->optionFlags &= ~0x2000000u;
  nested->report->Destroy();  // never handed out once gone
  EXPECT_EQ(p->GetObjectIdByName(u"lines"), nullptr);
  EXPECT_EQ(p->GetNestedInstance(u"lines", 1), nullptr);
  EXPECT_EQ(rows.calls, (std::vector<std::string>{"acquire 0 11", "acquire 0 11", "acquire 0 11", "acquire+ 0 11"}));
  rpSetNestedRuntime(before);
  r->processing = 0;
  rows.nested = nullptr;
  EXPECT_EQ(p->GetNestedInstance(u"lines", 1), nullptr);  // the base run time makes none

  // A graph object gives its engine graph, its cache made on request.
  RPTestGraphObject* graph = rpTestAddObject<RPTestGraphObject>(r, RP_GOB_GRAPH, u"Chart");
  rpTestAddObject<RPTestGraphObject>(r, RP_GOB_TEXT, u"notagraph");
  EXPECT_EQ(p->FindGraphByName(u"label"), nullptr);
  EXPECT_EQ(p->FindGraphByName(u"notagraph"), nullptr);
  EXPECT_EQ(p->FindGraphByName(u"CHART"), &graph->graph);
  EXPECT_TRUE(r->stateFlags & RP_STATE_GRAPHS_CACHED);
  const kvp::gdi::Rect rect{0, 0, 77, 9};
  EXPECT_EQ(p->PaintGraph(graph, nullptr, &rect), 77);
  EXPECT_EQ(p->PaintGraph(p->FindObjectByName(u"label"), nullptr, &rect), 0);
  EXPECT_EQ(p->PaintGraph(nullptr, nullptr, &rect), 0);
  p->DestroyGraphCaches(0);
  EXPECT_EQ(graph->made, nullptr);
  EXPECT_FALSE(r->stateFlags & RP_STATE_GRAPHS_CACHED);
  r->optionFlags |= RP_OPTION_NESTED_SCOPE;
  EXPECT_EQ(p->FindGraphByName(u"chart"), nullptr);
  r->optionFlags &= ~RP_OPTION_NESTED_SCOPE;
  EXPECT_EQ(p->LoadDefinitionRows(), 1);
}

std::vector<std::pair<RPInstance*, const void*>> g_connections;

TEST_F(Services, ConnectionsMessagesAndCodeTables) {
  RPInstance* r = Store(kChildren);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  int connection = 0;
  EXPECT_EQ(p->SetWSObject(&connection), -5);  // an SQL source takes none
  r->dataTable->sourceKind = RP_SOURCE_WEBSERVICE;
  EXPECT_EQ(p->SetWSObject(&connection), -17);  // nothing here keeps one yet
  g_connections.clear();
  RPWSConnectionSink previous = rpSetWSConnectionSink([](RPInstance* i, const void* c) -> std::int32_t {
    g_connections.emplace_back(i, c);
    return 0;
  });
  EXPECT_EQ(p->SetWSObject(&connection), 0);
  rpSetWSConnectionSink(previous);
  EXPECT_EQ(g_connections, (std::vector<std::pair<RPInstance*, const void*>>{{r, &connection}}));
  r->dataTable->sourceKind = RP_SOURCE_SQL;

  ASSERT_NE(p->GetMessageText(), nullptr);
  EXPECT_EQ(std::u16string(p->GetMessageText()), u"");
  r->messageText = u"Building the crosstab";
  EXPECT_EQ(std::u16string(p->GetMessageText()), u"Building the crosstab");
  r->messageText = nullptr;

  std::int32_t has = -1;
  struct Case {
    std::int32_t column, result, has;
  } cases[] = {{1, 0, 1}, {2, 0, 0}, {0, -2, -1}, {3, -2, -1}};
  for (const Case& c : cases) {
    has = -1;
    EXPECT_EQ(p->ColumnHasAttribute(c.column, &has), c.result) << c.column;
    EXPECT_EQ(has, c.has) << c.column;
  }
  EXPECT_EQ(p->ColumnHasAttribute(1, nullptr), -5);
  r->processing = RP_STYLE_RICHTEXT;
  EXPECT_EQ(p->ColumnHasAttribute(1, &has), -5);
  r->processing = 0;

  // One work record per object, zeroed, shared with the sliding code.
  RPGob* label = p->FindObjectByName(u"label");
  auto* work = static_cast<std::uint32_t*>(p->EnsureRenderScratch(label));
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(std::count(work, work + 13, 0u), 13);
  EXPECT_EQ(p->EnsureRenderScratch(label), work);
  EXPECT_EQ(label->definition->work, work);
  EXPECT_EQ(p->EnsureRenderScratch(nullptr), nullptr);
  EXPECT_EQ(p->TableLevelQuery(), 0);
}

// Services of every other kind that record what reaches them.
class RecordingInk : public IRPInkEditService {
 public:
  void InkEditSetup(RPGob*) override { calls.push_back("ink setup"); }
  void ApplyInkProperties(void*, RPGob*) override { calls.push_back("ink properties"); }
  std::vector<std::string> calls;
};
class RecordingRichText : public IRPRichTextEditing {
 public:
  void Edit(void* first, void*) override { calls.push_back(first); }
  static inline std::vector<void*> calls;
};
class RecordingScroller : public IRPScrollerService {
 public:
  std::int32_t ScrollToRow(std::int32_t) override { return 1; }
  std::int32_t ScrollByCommand(std::int32_t) override { return 1; }
  void UpdateScrollBars() override {}
  std::int32_t ScrollPosition() override { return 1; }
  std::int32_t OnHScroll(std::int32_t pane, std::int32_t, std::int32_t) override { return pane; }
  std::int32_t OnVScroll(std::int32_t, std::int32_t) override { return 1; }
  std::int32_t ScrollTo(std::int32_t) override { return 1; }
  std::int32_t SetSplit(std::int32_t) override { return 1; }
};
class RecordingGrid : public IRPGridService {
 public:
  std::int32_t IsGrid() override { return 1; }
  std::int32_t ColumnAt(std::int32_t, std::int32_t) override { return 1; }
  std::int32_t TrackHeaderDrag(std::int32_t, std::int32_t) override { return 1; }
  std::int32_t Paint(RPPaintContext*) override { return 1; }
  std::int32_t LayoutNestedGrid(RPInstance*, std::int32_t) override { return 1; }
};

TEST_F(Services, ForwardersReachTheirServicesAndAnswerZeroWithoutThem) {
  RPInstance* r = Store(kChildren);
  ASSERT_NE(r, nullptr);
  RPRowpane* p = r->report;
  RPGob* column = p->FindObjectByName(u"a_box");
  char16_t buffer[8] = {};
  std::int32_t isNull = 0;
  void* cursor = nullptr;
  kvp::gdi::Rect rect{};
  auto answers = [&]() {
    return std::vector<std::int32_t>{
        p->EnterMakesNewLine(), p->EditorTextLength(), p->GetEditorText() != nullptr,
        p->GrowCodeTable(nullptr, 1, u"x", 0) != nullptr, p->ChildReportValue(column, 1, &isNull) != nullptr,
        p->GetDropDownDisplayText(buffer, 0, column, 1), p->BuildFindExpression(u"x", column, 1),
        p->FilterDropDownList(nullptr, u"x"), p->FilterDropDownListUpper(nullptr, buffer), p->MatchesKeptName(u"x"),
        p->FormatColumnValue(buffer, 0, 1), p->BuildCodeTable(1) != nullptr,
        p->PrinterMarginHitTest(1, 1, &cursor), p->PrinterComputeMetrics(nullptr), p->PrinterSetClip(nullptr, &rect),
        p->ScrollPosition(), p->OnHScroll(1, 0, 0), p->OnVScroll(0, 0), p->ScrollTo(0), p->SetSplit(10),
        p->SpreadSheetColumnAt(1, 1), p->SpreadSheetClick(1, 1), p->SpreadSheetPaint(nullptr),
        p->LayoutNestedGrid(nullptr, 100), p->CtrlGetSelection() != nullptr, p->CtrlGetSelectedData() != nullptr,
        p->PaintOleObject(column, nullptr, &rect)};
  };
  auto actions = [&]() {
    p->SetEditorCell(2, 1, 1, 0, -1, 0);
    p->HideEditor();
    p->CreateEditor();
    p->PlaceEditor(nullptr);
    p->MoveEditorToPoint(3, 4);
    p->DrawCellFocus(nullptr);
    p->EditorSetTextLimit(20);
    p->EditorRefreshCell(2, 1);
    p->FillDropDownList(nullptr, nullptr, 0);
    p->InkEditSetup(column);
    p->InkEditApplyProperties(nullptr, column);
    p->RetrieveDropDownReports(nullptr);
    p->CtrlResetObjectList();
    p->CtrlSetDCColors(nullptr, column, 0);
    p->ControlForward();
    p->DestroyOleControls(0);
    p->SaveOleObject(column, 0);
    int marker = 0;
    p->RichTextEdit(&marker, nullptr);
  };
  for (std::int32_t a : answers()) EXPECT_EQ(a, 0);
  actions();
  EXPECT_EQ(p->CtrlSetSelection(u"1:1"), KV_RT_GetEnvironment() == 65538 ? 1 : 0);
  // The translations that take a text give it back untouched.
  char16_t* given = kvstg_strdup(r->storage, u"Red", r->pool);
  EXPECT_EQ(p->DisplayToDataValue(given, 1), given);
  EXPECT_EQ(p->FreeCodeTableTexts(column, given), given);
  EXPECT_EQ(std::u16string(given), u"Red");

  auto* editor = new RecordingEditor(r);
  auto* styles = new RecordingStyles;
  auto* ink = new RecordingInk;
  p->services[static_cast<int>(RPServiceSlot::EditStyle2)] = editor;
  p->services[static_cast<int>(RPServiceSlot::EditStyle1)] = styles;
  p->services[static_cast<int>(RPServiceSlot::Cell1)] = ink;
  p->services[static_cast<int>(RPServiceSlot::PrintContext)] = new PagePrinter(p);
  p->services[static_cast<int>(RPServiceSlot::Service4)] = new RecordingScroller;
  p->services[static_cast<int>(RPServiceSlot::Service7)] = new RecordingGrid;
  auto previous = rpObjectHooks().createService;
  rpObjectHooks().createService = [](RPRowpane*, RPServiceSlot slot) -> RPRuntimeService* {
    return slot == RPServiceSlot::RichTextEditor ? new RecordingRichText : nullptr;
  };
  RecordingRichText::calls.clear();
  const std::vector<std::int32_t> reached = answers();
  // All but the control's and the OLE object's (no control object, not an
  // OLE object) reach a service.
  EXPECT_EQ(std::count(reached.begin(), reached.end(), 1), static_cast<std::ptrdiff_t>(reached.size()) - 3);
  actions();
  p->flags |= RP_REPORT_RICHTEXT_BLOCKED;  // blocked: the editor is not asked
  p->RichTextEdit(nullptr, nullptr);
  p->flags &= ~RP_REPORT_RICHTEXT_BLOCKED;
  rpObjectHooks().createService = previous;
  EXPECT_EQ(RecordingRichText::calls.size(), 1u);
  EXPECT_NE(dynamic_cast<RecordingRichText*>(p->Service(RPServiceSlot::RichTextEditor)), nullptr);
  EXPECT_EQ(editor->calls, (std::vector<std::string>{"enter", "length", "text", "cell 2 1", "hide", "create", "place",
                                                     "calendar 3 4", "focus", "limit 20", "frame 2 1", "fill 0"}));
  EXPECT_EQ(styles->calls, (std::vector<std::string>{"pair 1 0", "data 1", "display 0", "find 1", "typed", "prefix",
                                                     "named", "format 0", "build 1", "retrieve"}));
  EXPECT_EQ(ink->calls, (std::vector<std::string>{"ink setup", "ink properties"}));
  EXPECT_EQ(std::u16string(p->DisplayToDataValue(given, 1)), u"t");
  EXPECT_EQ(std::u16string(p->FreeCodeTableTexts(column, given)), u"t");
}

// A tree runtime of a tree report: visible nodes over rows.
class FakeTree final : public RPObject, public IRPTreeNodes {
 public:
  std::int16_t Describe(RPRequestContext*, const char16_t*) override { return 1; }
  std::int16_t Modify(RPRequestContext*, const char16_t*) override { return 1; }
  void WriteSyntax(RPRequestContext*) override {}
  std::int32_t VisibleNodeCount() override { return static_cast<std::int32_t>(rows.size()); }
  std::int32_t FirstVisibleNode() override { return first; }
  void SetFirstVisibleNode(std::int32_t index) override { first = index; }
  std::int32_t NodeRow(std::int32_t index) override { return rows[index]; }
  bool CurrentNodeIsOpenGroup() override { return open; }
  std::vector<std::int32_t> rows;
  std::int32_t first = 0;
  bool open = false;
};

TEST_F(Services, TreesAreLaidOutAgainFromTheirOuterReport) {
  RPInstance* outer = Store(kTwoColumns);
  RPInstance* inner = Store(kTwoColumns);
  ASSERT_TRUE(outer && inner);
  for (std::int32_t i = 0; i < 4; ++i) {
    ASSERT_EQ(tblInsertRow(outer, 0, RP_BUFFER_PRIMARY, 0), i + 1);
    RPRowSlot* slot = rpRowSlotAt(outer, i);
    ASSERT_NE(slot, nullptr);
    slot->top = 10 * i;
  }
  EXPECT_EQ(outer->report->RelayoutTree(), -1);  // no tree runtime
  auto* tree = new FakeTree;
  tree->rows = {0, 2, 3};
  tree->first = 7;  // beyond the nodes there are
  RPObject*& part = outer->report->parts[static_cast<int>(RPReportPart::Tree)];
  RPObject* kept = part;
  part = tree;
  int treeAttrs = 0;
  outer->tree = &treeAttrs;  // the outer report has tree attributes
  auto* editor = new RecordingEditor(outer);
  outer->report->services[static_cast<int>(RPServiceSlot::EditStyle2)] = editor;
  g_layouts.clear();
  RPLayoutRunner previous = rpSetLayoutRunner(record_layout);
  inner->optionFlags |= RP_OPTION_NESTED_SCOPE;
  inner->outerInstance = outer;
  outer->dataTable->currentRow = 1;
  outer->dataTable->currentColumn = 0;
  EXPECT_EQ(inner->report->RelayoutTree(), 0);  // the nested report's outer one
  EXPECT_EQ(g_layouts, std::vector<RPRowpane*>{outer->report});
  EXPECT_EQ(tree->first, 2);
  EXPECT_EQ(outer->view.scrollY, 30);  // the last node's row is the top row
  EXPECT_TRUE(editor->moves.empty());  // the current node is a leaf or collapsed
  tree->open = true;
  tree->first = -3;
  EXPECT_EQ(outer->report->RelayoutTree(), 0);
  EXPECT_EQ(tree->first, 0);
  EXPECT_EQ(outer->view.scrollY, 0);
  EXPECT_EQ(editor->moves, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 0}}));
  rpSetLayoutRunner(previous);
  part = kept;
  outer->tree = nullptr;
  delete tree;

  // A nested report's rows are written for its outer report.
  const char16_t* notes[] = {u"n1", u"n2"};
  for (const char16_t* n : notes) {
    const std::int32_t row = tblInsertRow(inner, 0, RP_BUFFER_PRIMARY, 0);
    ASSERT_EQ(tblSetItemString(inner, row - 1, 1, n), 0);
  }
  kvp::IStorage* root = nullptr;
  ASSERT_EQ(kvp::stg::create_memory_storage(kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE, &root), kvp::S_OK);
  EXPECT_EQ(outer->report->WriteNestedState(root, 0), -5);  // not nested
  EXPECT_EQ(inner->report->WriteNestedState(nullptr, 0), -5);
  EXPECT_EQ(inner->report->WriteNestedState(root, 0), 0);
  RPInstance* fresh = Store(kTwoColumns);
  ASSERT_EQ(fresh->report->LoadDataFromStorage(root), 0);
  EXPECT_EQ(Texts(fresh), u"n1|n2|");
  outer->report->Destroy();  // an outer report that is gone is never written through
  EXPECT_EQ(inner->report->WriteNestedState(root, 0), -5);
  root->Release();
  inner->outerInstance = nullptr;
  inner->optionFlags &= ~RP_OPTION_NESTED_SCOPE;
}

}  // namespace services

}  // namespace
