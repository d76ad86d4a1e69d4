#pragma once
// A fake object manager for the error and call tests: classes by name,
// instances with fields, the application, routines with byte code.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vm/interp/rt_testing.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtevthnd.h"

namespace rttest {

struct FakeObj {
  std::uint16_t gid = 1, cw = 0;
  std::map<std::uint16_t, OT_DATA_NODE> fields;
  bool alive = true;
};

struct FakeRoutine {
  kvvm::rt::RoutineEntry entry;
  kvvm::rt::Prototype proto;
  bool hasProto = false;
  kvvm::rt::PcodeBlock block{};
  std::function<std::int32_t(ob_this*, std::uint32_t)> native;  // kinds 3 and 5: the dispatch entry
  int runs = 0;
  std::vector<OT_DATA_NODE> lastArgs;
};

struct FakeCalls {
  std::map<std::u16string, std::uint16_t> classes;              // name -> class word (group 1)
  std::map<std::uint16_t, std::u16string> classNames;
  std::set<std::uint16_t> runtimeErrors;                         // descend from runtimeerror
  std::map<std::pair<std::uint16_t, std::uint16_t>, int> distance;  // (class a, class b)
  std::vector<FakeObj*> objects;
  std::set<std::uint16_t> uncreatable;
  bool placeKnown = false;
  std::uint16_t placeGroup = 1, placeClass = 0x8001, placeRoutine = 0, placeKind = 0;
  std::u16string groupName = u"w_main", className = u"w_main", routineName = u"f_go";
  FakeObj* errorObject = nullptr;
  FakeObj* app = nullptr;
  bool systemErrorScript = false;
  std::vector<std::string> log;
  bool suspendedFlag = false;
  std::map<std::pair<std::uint16_t, std::uint16_t>, FakeRoutine> routines;  // (class word, routine id)
  std::vector<int> dropped;
  ~FakeCalls() {
    for (auto* o : objects) delete o;
  }
  FakeObj* make(std::uint16_t cw) {
    auto* o = new FakeObj;
    o->cw = cw;
    objects.push_back(o);
    return o;
  }
};

FakeCalls*& calls();
const kvvm::rt::CallSeams& fake_call_seams();

class CallTest : public InterpTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::u16string text_of(FakeObj* o, std::uint16_t field);
  std::int32_t number_of(FakeObj* o, std::uint16_t field);
  FakeObj* pending() { return static_cast<FakeObj*>(kvvm::rt::run_context(s_).pendingException); }

  FakeCalls calls_;
  const kvvm::rt::CallSeams* previousCalls_ = nullptr;
};

}  // namespace rttest
