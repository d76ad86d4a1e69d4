// Source entries: the bytes as a group's source entry, read the way a group's
// source is read on first use (the text cut into blocks by the compiler's
// scanner and set into the group). Every block the scan reports must be a
// piece of the text at its offset, and what the group then holds must write.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "fuzz/ob_fuzz_support.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obsrcblk.h"

namespace {

constexpr const char16_t* kLibrary = u"C:\\source.kvd";

void put_source(kvstg_context* storage, const std::uint8_t* data, std::size_t size) {
  LmiLibrary* lib = LMI_OpenLibrary(storage, kLibrary, LMI_MODE_WRITE, 0);
  if (!lib) kvfuzz::broken("the scratch library does not open for writing");
  if (LMI_OpenEntry(lib, u"g.sru", LMI_MODE_WRITE, u"") != 0) kvfuzz::broken("the source entry does not open");
  if (size && LMI_WriteEntry(lib, data, static_cast<std::uint32_t>(size)) < 0) kvfuzz::broken("no write");
  LMI_CloseEntry(lib);
  LMI_CloseLibrary(lib);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvstg_context* storage = nullptr;
  ob_this* c = kvfuzz::begin_context(kLibrary, &storage);

  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  OB_SCAN_BLOCK* blocks = nullptr;
  std::uint32_t count = 0;
  char16_t** texts =
      ob_scan_source_blocks(c, text.c_str(), static_cast<std::uint32_t>(text.size()), &blocks, &count, nullptr);
  for (std::uint32_t b = 0; texts && b < count; ++b) {
    if (blocks[b].offset > text.size()) kvfuzz::broken("a block starts past the text");
    const std::u16string piece = texts[b] ? texts[b] : u"";
    if (text.compare(blocks[b].offset, piece.size(), piece) != 0) kvfuzz::broken("a block is not the text at its offset");
  }
  if (texts) ob_free_source_blocks(c, texts, blocks, count);

  put_source(storage, data, size);
  if (OB_GROUP_DATA* g = ob_create_group_structure(c, u"g")) {
    const std::uint32_t rc = ob_read_group_source(c, kLibrary, u"g.udo", g);
    if (rc != 0 && rc != 2 && rc != 4 && rc != OB_IO_FAILED && rc != OB_IO_NO_ENTRY) kvfuzz::broken("an unknown result");
    if (ob_open_lib_for_write(c, kLibrary) == 0) {
      if (ob_open_entry_for_write(c, u"out.sru", nullptr) == 0) {
        ob_group_src_write(c, g);
        ob_close_entry(c);
      }
      ob_close_lib(c);
    }
    ob_del_group_structure(c, g);
  }
  kvfuzz::end_context(c, storage);
  return 0;
}
