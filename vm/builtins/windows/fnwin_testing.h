#pragma once
// For the window built-ins' tests: the Rowpane built-ins' fixture (calls of
// handlers on receivers of system classes) with a task of the window layer,
// a Message object, plain native windows with records of a chosen kind, and
// the window built-ins' seams recording what they are asked into log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/user/user.h"
#include "vm/builtins/testing/rp_testing.h"
#include "vm/builtins/windows/fnshow.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnwndopen.h"

namespace wintest {

using rptest::Receiver;

class WinTest : public rptest::RpTest {
 public:
  static WinTest*& current();
  std::string name_of(const void* o) const;
  std::vector<std::string> log;
  std::vector<std::pair<const void*, std::string>> names;

 protected:
  void SetUp() override;
  void TearDown() override;

  // A script object of a system class.
  Receiver& object(std::uint16_t classWord, std::uint32_t fields = 60);
  // A native window of the test class with a record of the class (a window
  // of the runtime kind given), listed in the task; child windows under a
  // parent.
  kvp::HWND window(OB_OBJECT* o, std::int32_t kind = FN_KIND_MAIN, kvp::HWND parent = nullptr,
                   std::uint32_t classId = FN_CLASS_WINDOW, const char16_t* windowClass = u"KvWinTest");
  CTLDATA* record(kvp::HWND w) { return FN_GetCtlData(w); }
  // A variable record holding the object (or none) as its class.
  static OT_DATA_NODE var(OB_OBJECT* held = nullptr, std::uint16_t type = FN_CLASS_WINDOW) {
    return OT_DATA_NODE{ot_word(held), OT_STORE_POINTER, type};
  }
  static OT_DATA_NODE obj(OB_OBJECT* o, std::uint16_t type = FN_CLASS_WINDOW) {
    return OT_DATA_NODE{
        ot_word(o),
        static_cast<std::uint16_t>(o ? OT_STORE_POINTER : OT_STORE_POINTER | static_cast<std::uint16_t>(OT_STYLE_NULL)),
        type};
  }
  // The text, number or object the Message object holds in its parameter
  // fields, "<null>" for a null one.
  std::string parm_text();
  std::string parm_number();
  OB_OBJECT* parm_object();
  bool parms_null();

  std::string logged() const;

  FnTaskState task_{};
  Receiver* message_ = nullptr;
  kvvm::win::Seams seams_{};
  std::unique_ptr<fntest::SeamScope> fnSeams_;
  std::vector<kvp::HWND> made_;
  // What the recording seams do: the class word of the objects create
  // makes, whether creation and opening fail, the window kind opened.
  std::uint16_t createWord = FN_CLASS_WINDOW;
  bool failCreate = false;
  bool failOpen = false;
  std::int32_t openKind = FN_KIND_MAIN;
  std::vector<Receiver*> created;
};

}  // namespace wintest
