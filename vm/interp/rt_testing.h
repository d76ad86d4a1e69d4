#pragma once
// For the interpreter's tests: the value layer's fixture with a fake of the
// interpreter's seams (errors, halt, debugger, variables, instances, packets)
// and routines assembled from text by the library builder.
#include <map>
#include <string>
#include <vector>

#include "tools/libbuilder/assembler.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtseams.h"
#include "vm/values/ot_testing.h"

namespace rttest {

struct FakeRuntime {
  std::vector<std::int32_t> errors;
  std::int32_t errorAnswer = 0;
  bool raisePending = false;  // an error leaves an exception pending
  int hookCalls = 0;
  std::vector<void*> slot0SeenByHook;
  bool lists = false;
  std::int32_t hostingKind = -1;
  std::vector<int> halts;  // 1: close requested
  std::map<std::uint16_t, OT_DATA_NODE> locals, shareds, globals, argPlaces;
  std::uint16_t routineGroup = 3, globalGroup = 9, packetGroup = 11;
  std::map<void*, void*> parents;
  std::map<void*, std::uint16_t> classOf;
  struct Packet {
    OT_DATA_NODE* target;
    std::uint16_t style, type, group;
  };
  std::vector<Packet*> packets;
  int packetsFreed = 0;
  int exceptionToken = 0;
  ~FakeRuntime() {
    for (auto* p : packets) delete p;
  }
};

FakeRuntime*& runtime();
const kvvm::rt::Seams& fake_rt_seams();


class InterpTest : public ottest::ValueTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Assembles a routine; string constants go into the current group's pool.
  kvvm::rt::PcodeBlock assemble(const std::string& text, std::uint16_t maxStack = 8);
  std::int32_t run(const std::string& text, std::uint16_t maxStack = 8) {
    kvvm::rt::PcodeBlock b = assemble(text, maxStack);
    return rt_run_pcode(s_, nullptr, &b);
  }
  // Runs a routine that must first pass the builder's stack check.
  std::int32_t run_checked(const std::string& text);
  std::uint32_t depth() { return kvvm::rt::stack_depth(s_); }
  // Pushes a slot of the routine's group (3) holding the record.
  OT_EXPR_SLOT* push_slot(OT_DATA_NODE n) {
    auto* t = static_cast<OT_EXPR_SLOT*>(s_->exprStackTop);
    *t = {};
    t->node = n;
    t->groupId = 3;
    s_->exprStackTop = t + 1;
    return t;
  }
  OT_EXPR_SLOT* top(std::uint32_t n = 1) { return static_cast<OT_EXPR_SLOT*>(s_->exprStackTop) - n; }

  FakeRuntime rt_;
  const kvvm::rt::Seams* previousRt_ = nullptr;
  std::vector<std::vector<std::uint16_t>> codes_;
  std::vector<std::vector<kvvm::rt::LineEntry>> lines_;
};

}  // namespace rttest
