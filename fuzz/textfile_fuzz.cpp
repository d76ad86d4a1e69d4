// Text files in their encodings: the bytes as a file, read chunk by chunk in
// both readers until nothing is delivered; every chunk fits the buffer the
// reader hands back (it may replace the caller's by a larger one).
#include <cstdint>

#include "base/memory/kvstg.h"
#include "base/textfile/textfile.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  kvfuzz::answer_boxes();
  const std::u16string path = kvfuzz::put_file("in.txt", data + 1, size - 1);
  const std::int32_t count = 1 + data[0] % 64;
  kvstg_context* ctx = kvstg_begin(0);
  for (int older = 0; older < 2; ++older) {
    const kvp::HFILE h = kvp::file::create_file(path, kvp::GENERIC_READ, kvp::FILE_SHARE_READ, kvp::OPEN_EXISTING,
                                                kvp::FILE_ATTRIBUTE_NORMAL);
    if (h == kvp::INVALID_HANDLE_VALUE) break;
    auto* buffer = static_cast<char16_t*>(kvstg_alc(ctx, static_cast<std::uint32_t>(count) * 2, nullptr));
    OS_TEXT_FLAGS flags = 0;
    for (int guard = 0; guard < 1 << 16; ++guard) {
      const std::int32_t n = older ? osTextFileRead(ctx, nullptr, h, &buffer, count, 1, &flags, data[0] & 0x80)
                                   : osTextFileRead32(ctx, nullptr, h, &buffer, count, 1, &flags, data[0] & 0x80);
      if (n <= 0) break;
      if (static_cast<std::uint64_t>(kvstg_sz(ctx, buffer)) < static_cast<std::uint64_t>(n) * 2)
        kvfuzz::broken("a chunk is longer than its buffer");
    }
    kvstg_fee(ctx, buffer);
    kvp::file::close_handle(h);
  }
  kvstg_end(ctx);
  return 0;
}
