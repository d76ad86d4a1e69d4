// Property entries: the bytes as a group's ".prp" entry read into a property
// root. The reader must stay inside the entry; what it read must write, read
// back and write again to the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "fuzz/fuzz_support.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obprops.h"

namespace {

constexpr const char16_t* kLibrary = u"C:\\props.kvd";

void feed(ob_this* c, kvstg_context* storage, const std::uint8_t* data, std::size_t size) {
  ob_close_entry(c);
  void* buffer = kvstg_alc(storage, static_cast<std::uint32_t>(size ? size : 1), nullptr);
  if (!buffer) kvfuzz::broken("no storage for the entry buffer");
  if (size) std::memcpy(buffer, data, size);
  c->entryBuffer = buffer;
  c->entryLength = static_cast<std::uint32_t>(size);
  c->entryCursor = 0;
}

// The root written into an entry of the library, and those bytes.
bool write(ob_this* c, kvstg_context* storage, OB_GROUP_PROPS* root, std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  if (ob_open_lib_for_write(c, kLibrary) != 0) kvfuzz::broken("the scratch library does not open for writing");
  if (ob_open_entry_for_write(c, u"g.prp", nullptr) != 0) kvfuzz::broken("the entry does not open for writing");
  const kvp::HRESULT rc = ob_write_group_props(root, c);
  ob_close_entry(c);
  ob_close_lib(c);
  if (rc != 0) return false;
  LmiLibrary* lib = LMI_OpenLibrary(storage, kLibrary, LMI_MODE_READ, 0);
  if (!lib) kvfuzz::broken("the scratch library does not open for reading");
  if (LMI_OpenEntry(lib, u"g.prp", LMI_MODE_READ, nullptr) == 0) {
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
  OB_GROUP_DATA* g = ob_create_group_structure(c, u"g");
  if (!g) kvfuzz::broken("no group");

  feed(c, storage, data, size);
  OB_GROUP_PROPS* root = ob_new_group_props(c, g);
  if (!root) kvfuzz::broken("no property root");
  ob_read_group_props(root, c);
  if (c->entryCursor > c->entryLength) kvfuzz::broken("the reader went past the entry");
  std::vector<std::uint8_t> once;
  if (root->strings && write(c, storage, root, &once)) {
    feed(c, storage, once.data(), once.size());
    OB_GROUP_PROPS* back = ob_new_group_props(c, g);
    if (!back) kvfuzz::broken("no property root");
    ob_read_group_props(back, c);
    if (c->entryCursor != c->entryLength) kvfuzz::broken("written properties do not read whole");
    std::vector<std::uint8_t> twice;
    if (!write(c, storage, back, &twice)) kvfuzz::broken("properties read from written bytes do not write");
    if (twice != once) kvfuzz::broken("written properties read back different");
  }
  ob_del_group_structure(c, g);
  ob_close_entry(c);
  ob_close_lib(c);
  ob_mgr_terminate(c);
  kvstg_end(storage);
  return 0;
}
