// Compiled groups: the bytes as a group entry read by the object manager's
// group reader. A group that reads is written into a library entry; that
// entry must read again, and written once more it must give the same bytes
// (what the writer writes, the reader takes back whole).
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "fuzz/fuzz_support.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/objapi.h"

namespace {

constexpr const char16_t* kLibrary = u"C:\\fuzz.kvd";
constexpr const char16_t* kOut = u"out.grp";

// Hands the bytes to the context's read cursor, as an opened entry would.
void feed(ob_this* c, kvstg_context* storage, const std::uint8_t* data, std::size_t size) {
  ob_close_entry(c);
  void* buffer = kvstg_alc(storage, static_cast<std::uint32_t>(size ? size : 1), nullptr);
  if (!buffer) kvfuzz::broken("no storage for the entry buffer");
  if (size) std::memcpy(buffer, data, size);
  c->entryBuffer = buffer;
  c->entryLength = static_cast<std::uint32_t>(size);
  c->entryCursor = 0;
}

// The group written into the library's out entry, and those bytes read back.
bool write(ob_this* c, kvstg_context* storage, OB_GROUP_DATA* g, std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  if (ob_open_lib_for_write(c, kLibrary) != 0) kvfuzz::broken("the scratch library does not open for writing");
  if (ob_open_entry_for_write(c, kOut, nullptr) != 0) kvfuzz::broken("the out entry does not open for writing");
  const std::uint32_t rc = ob_group_write(c, g);
  ob_close_entry(c);
  ob_close_lib(c);
  if (rc != 0) return false;
  LmiLibrary* lib = LMI_OpenLibrary(storage, kLibrary, LMI_MODE_READ, 0);
  if (!lib) kvfuzz::broken("the scratch library does not open for reading");
  if (LMI_OpenEntry(lib, kOut, LMI_MODE_READ, nullptr) == 0) {
    std::uint8_t chunk[4096];
    for (std::int32_t n; (n = LMI_ReadEntry(lib, chunk, sizeof chunk)) > 0;) bytes->insert(bytes->end(), chunk, chunk + n);
    LMI_CloseEntry(lib);
  }
  LMI_CloseLibrary(lib);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvfuzz::answer_boxes();
  kvfuzz::drive();
  kvstg_context* storage = kvstg_begin(0);
  static const bool made = LMI_CreateLibrary(storage, kLibrary, u"") == 0;
  if (!made) kvfuzz::broken("the scratch library cannot be made");
  ob_this* c = ob_mgr_init(nullptr, storage);
  if (!c) kvfuzz::broken("no object manager context");

  feed(c, storage, data, size);
  std::uint32_t result = 0;
  if (OB_GROUP_DATA* g = ob_group_read(c, &result, u"g.udo", kLibrary, 0xFFFF)) {
    if (c->entryCursor > c->entryLength) kvfuzz::broken("the reader went past the entry");
    std::vector<std::uint8_t> once;
    const bool written = write(c, storage, g, &once);
    ob_del_group_structure(c, g);
    if (written) {
      feed(c, storage, once.data(), once.size());
      OB_GROUP_DATA* back = ob_group_read(c, &result, u"g.udo", kLibrary, 0xFFFF);
      if (!back) kvfuzz::broken("a written group does not read again");
      std::vector<std::uint8_t> twice;
      if (!write(c, storage, back, &twice)) kvfuzz::broken("a group read from written bytes does not write");
      ob_del_group_structure(c, back);
      if (twice != once) kvfuzz::broken("a written group reads back different");
    }
  }
  ob_close_entry(c);
  ob_close_lib(c);
  ob_mgr_terminate(c);
  kvstg_end(storage);
  return 0;
}
