#pragma once
// For the Rowpane built-ins' tests: receivers of the three classes whose
// engine handle and window the test chooses, the recording engine
// (rp_engine_fake.h) installed, and calls of a handler (directly or by the
// dispatch table's class and method id) with its captured result and the
// run-time errors it raised.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vm/builtins/testing/rp_engine_fake.h"
#include "vm/builtins/rowpane/rpframe.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/window/fn_testing.h"

namespace rptest {

// A script object of a system class (its class reference names the class).
class Receiver : public fntest::Object {
 public:
  explicit Receiver(std::uint16_t classWord, std::uint32_t fields = 40) : fntest::Object(fields) {
    rc_.classWord = classWord;
  }
  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override {
    *out = &rc_;
    return 0;
  }

 private:
  OB_RUNTIME_CLASS rc_{};
};

// What the fixture's receivers stand on: the underlying object (data store,
// child) and the window of the control record (Rowpane control, data store).
struct Facts {
  kvvm::rp::Engine engine = nullptr;
  kvp::HWND window = nullptr;
  CTLDATA* record = nullptr;
};
std::map<const OB_OBJECT*, Facts>& receiver_facts();

// The fixture: the interpreter's fixture of the global functions, the
// recording engine installed, and receivers whose engine handle and window
// come from facts().
class RpTest : public fntest::SysFuncTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A data store whose underlying object is the engine handle given.
  Receiver& datastore(kvvm::rp::Engine engine = reinterpret_cast<kvvm::rp::Engine>(0x1000));
  // A Rowpane control with a window whose extra memory holds the engine.
  Receiver& rowpane(kvvm::rp::Engine engine = reinterpret_cast<kvvm::rp::Engine>(0x2000));
  // A Rowpane child: field 0 the window, the underlying object the engine.
  Receiver& child(kvvm::rp::Engine engine, kvp::HWND window);

  // Calls the handler on the receiver.
  std::int32_t call_on(OB_OBJECT& self, fntest::Handler h, std::vector<OT_DATA_NODE> args = {});
  // The handler the dispatch table binds to the class's method id.
  static fntest::Handler dispatch(std::uint16_t classWord, std::uint16_t methodId);

  static OT_DATA_NODE object_value(OB_OBJECT* o) {
    return OT_DATA_NODE{ot_word(o), static_cast<std::uint16_t>(o ? 0x0C00 : 0x0C01), 0x4000};
  }

  RecordingEngine engine_;
  kvvm::rp::EngineInterfaces previous_{};
  const kvvm::rp::Receivers* previousReceivers_ = nullptr;
  std::vector<std::unique_ptr<Receiver>> receivers_;
  std::vector<kvp::HWND> windows_;
};

}  // namespace rptest
