// Class instance images: rebuilding the image of a 20-field class from its
// field table against a memcpy of the same image bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypes.h"

namespace {

constexpr int kFields = 20;

struct Session {
  Session() : storage(kvstg_begin(0)), context(ob_mgr_init(nullptr, storage)) {
    group = ob_create_group_structure(context, u"bench");
    std::int32_t status = 0;
    word = ob_type_declare(context, group, u"c", 2, OB_SLOT_CLASS, OB_NO_CLASS, OB_NO_CLASS, 0, &status);
    for (int i = 0; i < kFields; ++i) {
      const std::string n = "f" + std::to_string(i);
      const std::u16string name(n.begin(), n.end());
      std::int32_t already = 0;
      const std::uint16_t symbol = ob_type_field_decl(context, group, word, name.c_str(), 0x0300, 0,
                                                      static_cast<std::uint16_t>(i % 2 ? 2 : 1), nullptr, &already, &status);
      if (OB_VALUE* v = ob_get_field_init_value(context, group, word, symbol)) v->value = static_cast<std::uintptr_t>(i);
    }
  }
  ~Session() {
    ob_del_group_structure(context, group);
    ob_mgr_terminate(context);
    kvstg_end(storage);
  }
  kvstg_context* storage;
  ob_this* context;
  OB_GROUP_DATA* group = nullptr;
  std::uint16_t word = OB_NO_CLASS;
};

void BM_Image_Build(benchmark::State& state) {
  Session s;
  for (auto _ : state) {
    if (ob_build_instance_image(s.context, s.group, s.word) != 0) {
      state.SkipWithError("image not built");
      break;
    }
  }
  OB_GROUP_DATA* g = s.group;
  const OB_TYPE_DESCRIPTOR* d = ob_get_class_entry(s.context, &g, s.word);
  if (!d || d->classDef->w[OB_CDEF_N8] != kFields || d->image[kFields - 1].value != kFields - 1) {
    state.SkipWithError("the image does not hold the fields");
  }
}

void BM_Image_Memcpy(benchmark::State& state) {
  std::vector<OB_VALUE> from(kFields), to(kFields);
  for (int i = 0; i < kFields; ++i) from[i] = OB_VALUE{static_cast<std::uintptr_t>(i), 0x0300, 1};
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kFields * sizeof(OB_VALUE));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_Image_Build);
BENCHMARK(BM_Image_Memcpy);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Goal: the build reads each field record once (value and declaring group) and the
  // copy is the floor of the work; eight copies leave room for the per-field checks.
  // A rebuild of a class that did not change reads its records through the list the
  // thread kept from the last build (a first build walks the class and its ancestors).
  reporter.ratio_line("instance image of 20 fields vs memcpy", "BM_Image_Build", "BM_Image_Memcpy", 8);
  return reporter.exit_code();
}
