// A late-bound call through type information (IDispatch::Invoke of the
// standard dispatch object, which finds the function and calls its vtable
// slot) against the direct virtual call of the same no-op method, in the
// same run. Prints the ratio.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include "platform/com/typelib/typelib.h"

namespace {

using namespace kvp;
using namespace kvp::com;

class INoop : public IUnknown {
 public:
  virtual HRESULT Noop() = 0;

 protected:
  ~INoop() = default;
};

constexpr IID IID_INoop = {0xCCCC12C0, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};

class NoopObject : public INoop {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_INoop, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override { return refs_.release(); }
  __attribute__((noinline)) HRESULT Noop() override {
    benchmark::ClobberMemory();
    return S_OK;
  }

 private:
  RefCount refs_;
};

NoopObject g_object;

// The standard dispatch object over INoop's type information (null when it cannot be made).
IDispatch* dispatch() {
  static IDispatch* d = [] () -> IDispatch* {
    ICreateTypeLib2* lib = nullptr;
    if (FAILED(create_type_lib2(SYS_WIN64, u"/tmp/bench_noop.tlb", &lib))) return nullptr;
    ITypeLib* stdole = nullptr;
    ITypeInfo* unknown = nullptr;
    if (FAILED(load_type_lib(u"stdole32.tlb", &stdole)) || FAILED(stdole->GetTypeInfoOfGuid(IID_IUnknown, &unknown))) {
      return nullptr;
    }
    ICreateTypeInfo* ct = nullptr;
    lib->CreateTypeInfo(u"INoop", TKIND_INTERFACE, &ct);
    ct->SetGuid(IID_INoop);
    HREFTYPE ref = 0;
    ct->AddRefTypeInfo(unknown, &ref);
    ct->AddImplType(0, ref);
    FUNCDESC f{};
    f.memid = 1;
    f.funckind = FUNC_PUREVIRTUAL;
    f.invkind = INVOKE_FUNC;
    f.callconv = CC_STDCALL;
    f.elemdescFunc.tdesc.vt = VT_HRESULT;
    char16_t* names[1] = {const_cast<char16_t*>(u"Noop")};
    if (FAILED(ct->AddFuncDesc(0, &f)) || FAILED(ct->SetFuncAndParamNames(0, names, 1)) || FAILED(ct->LayOut())) {
      return nullptr;
    }
    void* info = nullptr;
    ct->QueryInterface(IID_ITypeInfo, &info);
    IUnknown* std = nullptr;
    if (FAILED(create_std_dispatch(nullptr, static_cast<INoop*>(&g_object), static_cast<ITypeInfo*>(info), &std))) {
      return nullptr;
    }
    void* out = nullptr;
    std->QueryInterface(IID_IDispatch, &out);
    return static_cast<IDispatch*>(out);
  }();
  return d;
}

void Invoke_TypeInfo(benchmark::State& state) {
  IDispatch* d = dispatch();
  if (!d) {
    state.SkipWithError("no dispatch object");
    return;
  }
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  for (auto _ : state) {
    if (d->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr) != S_OK) {
      state.SkipWithError("the call failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Invoke_TypeInfo);

void Baseline_VirtualCall(benchmark::State& state) {
  INoop* volatile object = &g_object;
  for (auto _ : state) benchmark::DoNotOptimize(object->Noop());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Baseline_VirtualCall);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  // Goal: the invocation checks and converts each argument variant and its result.
  reporter.ratio_line("invoke through type information / direct virtual call", "Invoke_TypeInfo",
                      "Baseline_VirtualCall", 30);
  return reporter.exit_code();
}
