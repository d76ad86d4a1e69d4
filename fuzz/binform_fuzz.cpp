// Compiled binary form of report definitions: an image that loads saves an
// image that loads again, and that one saves the same bytes.
#include <cstdint>
#include <vector>

#include "engine/binary/rpbin.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Loaded {
  RPInstance* r;
  Loaded(const std::uint8_t* data, std::size_t size) : r(rpBinLoadFromImage(data, size)) {}
  ~Loaded() { rpBinFreeInstance(r); }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvfuzz::answer_boxes();
  const Loaded first(data, size);
  if (!first.r) return 0;
  const std::vector<std::uint8_t> written = rpBinSaveToImage(first.r);
  if (written.empty()) kvfuzz::broken("a loaded image does not save");
  const Loaded second(written.data(), written.size());
  if (!second.r) kvfuzz::broken("the saved image of a loaded definition does not load");
  if (rpBinSaveToImage(second.r) != written) kvfuzz::broken("the saved image changes when loaded and saved again");
  return 0;
}
