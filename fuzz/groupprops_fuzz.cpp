// Property entries: the bytes as a group's ".prp" entry read into a property
// root. The reader must stay inside the entry; what it read must write, read
// back and write again to the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "fuzz/ob_fuzz_support.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obprops.h"

namespace {

constexpr const char16_t* kLibrary = u"C:\\props.kvd";

// The root written into an entry of the library, and those bytes.
bool write(ob_this* c, kvstg_context* storage, OB_GROUP_PROPS* root, std::vector<std::uint8_t>* bytes) {
  return kvfuzz::written_bytes(c, storage, kLibrary, u"g.prp", [&] { return ob_write_group_props(root, c); }, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvstg_context* storage = nullptr;
  ob_this* c = kvfuzz::begin_context(kLibrary, &storage);
  OB_GROUP_DATA* g = ob_create_group_structure(c, u"g");
  if (!g) kvfuzz::broken("no group");

  kvfuzz::feed_entry(c, storage, data, size);
  OB_GROUP_PROPS* root = ob_new_group_props(c, g);
  if (!root) kvfuzz::broken("no property root");
  ob_read_group_props(root, c);
  if (c->entryCursor > c->entryLength) kvfuzz::broken("the reader went past the entry");
  std::vector<std::uint8_t> once;
  if (root->strings && write(c, storage, root, &once)) {
    kvfuzz::feed_entry(c, storage, once.data(), once.size());
    OB_GROUP_PROPS* back = ob_new_group_props(c, g);
    if (!back) kvfuzz::broken("no property root");
    ob_read_group_props(back, c);
    if (c->entryCursor != c->entryLength) kvfuzz::broken("written properties do not read whole");
    std::vector<std::uint8_t> twice;
    if (!write(c, storage, back, &twice)) kvfuzz::broken("properties read from written bytes do not write");
    if (twice != once) kvfuzz::broken("written properties read back different");
  }
  ob_del_group_structure(c, g);
  kvfuzz::end_context(c, storage);
  return 0;
}
