// Retrieve through its built-in with no arguments, five scalars and an
// array of 10,000 numbers, against the same recording engine handed a block
// packed once before the run; and GetItemString over 100,000 rows through
// its built-in against the engine's own getter called for each row.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/rowpane/rpretrieve.h"
#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/testing/rp_engine_fake.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

namespace {

constexpr std::int32_t kRows = 100000;

// A data store object: its class reference names the class.
class Store : public OB_OBJECT {
 public:
  Store() { rc_.classWord = kvvm::rp::kClassDataStore; }
  // Hands out the address of a member, so the class reference is valid only as long as the Store
  // itself.
  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override {
    *out = &rc_;
    return 0;
  }

 private:
  OB_RUNTIME_CLASS rc_{};
};
// A made-up address that serves only as an identity: the code here passes it on and compares or
// reads nothing through it.
const auto kEngine = reinterpret_cast<kvvm::rp::Engine>(std::uintptr_t{0x1000});

void* underlying(ob_this*, OB_OBJECT*) { return kEngine; }
kvp::HWND no_window(ob_this*, OB_OBJECT*) { return nullptr; }
constexpr kvvm::rp::Receivers kReceivers{underlying, no_window, nullptr, nullptr};

// Sets up what a built-in needs to run outside a program: a storage, a session on it, engine
// interfaces, receivers and a call record for the store. The destructor body undoes these in
// reverse, and the members store and engine are destroyed only after it, so nothing registered
// outlives its target.
struct Session {
  // The storage must be initialized before s, which is made from it. This holds because members
  // are initialized in declaration order, so storage has to stay declared ahead of s.
  Session() : storage(kvstg_begin(0)), s(ob_mgr_init(nullptr, storage)) {
    // One recording engine fills both places of the pair. The interfaces that were installed
    // before are kept, so that the destructor can put them back.
    previous = kvvm::rp::rp_set_engine_interfaces({&engine, &engine});
    kvvm::rp::install_receivers(&kReceivers);
    kvvm::ot::push_call_record(s, &store);
  }
  ~Session() {
    kvvm::ot::pop_call_record(s);
    kvvm::rp::install_receivers(nullptr);
    kvvm::rp::rp_set_engine_interfaces(previous);
    ob_mgr_terminate(s);
    kvstg_end(storage);
  }
  // Runs one handler as a call: the arguments go in through the session's argument list, and the
  // result comes back in its return slot. The vector must stay alive until the handler returns,
  // because the list is given its data pointer.
  void call(std::int32_t (*h)(ob_this*, std::uint32_t), std::vector<OT_DATA_NODE>& args) {
    ot_set_arglist(s, args.empty() ? nullptr : args.data(), nullptr);
    h(s, static_cast<std::uint32_t>(args.size()));
    const OT_EXPR_SLOT* r = kvvm::ot::return_slot(s);
    // A string result is a block that the caller has to free. Its first character is read before
    // that, so the text counts as used; without the free, the string benchmark would pile up
    // 100,000 blocks an iteration.
    if (r->node.type == OT_STRING && r->node.value) {
      benchmark::DoNotOptimize(ot_ptr<char16_t>(&r->node)[0]);
      kvvm::ot::free_block(s, ot_ptr<void>(&r->node));
    } else {
      benchmark::DoNotOptimize(r->node.value);
    }
    // The engine logs its calls; emptying the log after each one keeps memory and timing from
    // growing with the iteration count.
    engine.calls.clear();
  }
  kvstg_context* storage;
  ob_this* s;
  Store store;
  rptest::RecordingEngine engine;
  kvvm::rp::EngineInterfaces previous;
};

// Going through an unsigned 32-bit value avoids sign extension in the node's value: -1 is stored
// as 0xFFFFFFFF.
OT_DATA_NODE lng(std::int32_t v) { return {static_cast<std::uint32_t>(v), 0x1D00, OT_LONG}; }

// The argument records of each Retrieve form; the array's record last.
std::vector<OT_DATA_NODE> arguments(Session& session, int form, OB_NARRAY** array) {
  *array = nullptr;
  if (form == 0) return {};
  if (form == 1) {
    // Static because the record holds only the text's address, which must remain valid after this
    // function returns.
    static const char16_t kText[] = u"Smith";
    return {lng(1), lng(2), {reinterpret_cast<std::uintptr_t>(kText), 0x0C00, OT_STRING}, lng(4), lng(5)};
  }
  // The array belongs to the caller, who gets it through the out parameter and must free it before
  // the session ends. The other forms leave that pointer null.
  OB_NARRAY* a = ob_narray_create_dynamic(session.s, nullptr, OB_NO_GROUP, OT_LONG, sizeof(OT_DATA_NODE), 0, 0, 1,
                                          nullptr);
  for (std::uint32_t i = 0; i < 10000; ++i) {
    *static_cast<OT_DATA_NODE*>(ob_narray_item(session.s, a, i, 1)) = lng(static_cast<std::int32_t>(i));
  }
  *array = a;
  // A single record stands for all 10,000 elements: it carries the array's address and the array
  // style bit, which ot_is_array lets the prebuilt benchmark tell from a scalar.
  return {{reinterpret_cast<std::uintptr_t>(a), static_cast<std::uint16_t>(0x0C00 | OT_STYLE_ARRAY), OT_LONG}};
}

void BM_RetrieveBuiltin(benchmark::State& state) {
  Session session;
  OB_NARRAY* array = nullptr;
  std::vector<OT_DATA_NODE> args = arguments(session, static_cast<int>(state.range(0)), &array);
  for (auto _ : state) {
    // Each run gets fresh records, so a handler that changes its arguments cannot affect the next
    // run. The copy is part of the measured time.
    std::vector<OT_DATA_NODE> copy = args;
    session.call(fnRetrieve, copy);
  }
  if (array) ob_narray_free(session.s, array);
}

void BM_RetrievePrebuilt(benchmark::State& state) {
  Session session;
  OB_NARRAY* array = nullptr;
  std::vector<OT_DATA_NODE> args = arguments(session, static_cast<int>(state.range(0)), &array);
  RPRetrieveArgs* block = nullptr;
  // Without arguments no block is made, and the engine is handed null.
  if (!args.empty()) {
    block = fnrpAllocArgBlock(session.s, static_cast<std::uint16_t>(args.size()));
    for (std::uint16_t i = 0; i < args.size(); ++i) {
      std::int32_t error = 0;
      // Packing happens once, ahead of the timed loop, so the loop measures the engine call alone.
      // An array takes one block position, just as a scalar does.
      if (ot_is_array(&args[i])) {
        fnrpPackArrayArg(session.s, block, i, &args[i], &error);
      } else {
        fnrpPackScalarArg(session.s, block, i, &args[i]);
      }
    }
  }
  for (auto _ : state) {
    std::int32_t rows = 0;
    session.engine.Retrieve(kEngine, 0, block, &rows);
    benchmark::DoNotOptimize(rows);
    session.engine.calls.clear();
  }
  // The count is read from the block only when there is one; form 0 passes 0 instead.
  fnrpFreeArgBlock(session.s, block, block ? block->count : 0);
  if (array) ob_narray_free(session.s, array);
}

void fill(Session& session) {
  session.engine.columnTypes[1] = 1;
  // Rows count from 1, and each text has ten characters: row 1 ends in b, row 26 in a, row 27 in b
  // again.
  for (std::int32_t r = 1; r <= kRows; ++r) session.engine.texts[{r, 1}] = u"row text " + std::u16string(1, u'a' + r % 26);
}

void BM_GetItemStringBuiltin(benchmark::State& state) {
  Session session;
  fill(session);
  for (auto _ : state) {
    for (std::int32_t r = 1; r <= kRows; ++r) {
      // The argument vector is built anew for each row, so its allocation is in the built-in's
      // figure.
      std::vector<OT_DATA_NODE> args{lng(r), lng(1)};
      session.call(fnGetItemString, args);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_GetItemStringEngine(benchmark::State& state) {
  Session session;
  fill(session);
  for (auto _ : state) {
    for (std::int32_t r = 1; r <= kRows; ++r) {
      std::int32_t length = 0, code = 0;
      // The first call yields the length and the second copies the text into a buffer with one
      // more place for the terminator. Two engine calls a row are thus the baseline.
      session.engine.GetItemStringAlloc(kEngine, r, 1, 0, 0, &length);
      std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
      session.engine.GetItemString(kEngine, r, 1, text.data(), length + 1, 0, 0, &code);
      benchmark::DoNotOptimize(text.data());
      session.engine.calls.clear();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The argument picks the form in arguments(): 0 for none, 1 for five scalars, 2 for the array. It
// also becomes the name's suffix, such as "/2", by which main looks up the results.
BENCHMARK(BM_RetrieveBuiltin)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RetrievePrebuilt)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetItemStringBuiltin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetItemStringEngine)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  // Goals: the built-in reads its arguments into the engine's block (twice a prebuilt
  // block with none, three and a half with five scalars, 30 times for an array it
  // copies element by element); its item getter within twice the engine's own.
  reporter.ratio_line("Retrieve without arguments / prebuilt block", "BM_RetrieveBuiltin/0", "BM_RetrievePrebuilt/0", 2);
  reporter.ratio_line("Retrieve of 5 scalars / prebuilt block", "BM_RetrieveBuiltin/1", "BM_RetrievePrebuilt/1", 3.5);
  reporter.ratio_line("Retrieve of a 10,000-element array / prebuilt block", "BM_RetrieveBuiltin/2",
                      "BM_RetrievePrebuilt/2", 30);
  reporter.ratio_line("GetItemString over 100,000 rows / the engine's getter", "BM_GetItemStringBuiltin",
                      "BM_GetItemStringEngine", 2);
  return reporter.exit_code();
}
