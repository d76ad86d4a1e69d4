// Library files: the bytes as a file on the scratch drive, opened for
// reading; every listed entry is opened and read to its end, and a read never
// delivers more than the entry's listed size.
#include <cstdint>
#include <string>
#include <vector>

#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvfuzz::answer_boxes();
  const std::u16string path = kvfuzz::put_file("in.kvl", data, size);
  kvstg_context* ctx = kvstg_begin(0);
  if (LmiLibrary* lib = LMI_OpenLibrary(ctx, path.c_str(), LMI_MODE_READ, 0)) {
    struct Entry {
      std::u16string name;
      std::uint32_t size;
    };
    std::vector<Entry> entries;
    LMI_ListEntries(
        lib, u"*",
        [](LmiEntryInfo* info, void* out) -> std::int32_t {
          if (info && info->name && static_cast<std::vector<Entry>*>(out)->size() < 256)
            static_cast<std::vector<Entry>*>(out)->push_back({info->name, info->size});
          return 0;
        },
        &entries);
    LmiLibraryInfo info{};
    LMI_LibraryInformation(lib, &info);
    std::vector<std::uint8_t> buffer(4096);
    for (const Entry& e : entries) {
      if (LMI_OpenEntry(lib, e.name.c_str(), LMI_MODE_READ, nullptr) != 0) continue;
      std::uint64_t total = 0;
      for (int guard = 0; guard < 4096; ++guard) {
        const std::int32_t n = LMI_ReadEntry(lib, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        if (n <= 0) break;
        if (static_cast<std::size_t>(n) > buffer.size()) kvfuzz::broken("a read delivered more than was asked");
        total += static_cast<std::uint64_t>(n);
      }
      if (total > e.size) kvfuzz::broken("an entry delivered more than its listed size");
      LMI_CloseEntry(lib);
    }
    LMI_CloseLibrary(lib);
  }
  kvstg_end(ctx);
  return 0;
}
