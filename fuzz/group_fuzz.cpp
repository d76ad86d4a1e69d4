// Compiled groups: the bytes as a group entry read by the object manager's
// group reader. A group that reads is written into a library entry; that
// entry must read again, and written once more it must give the same bytes
// (what the writer writes, the reader takes back whole). Its routines,
// decoded on first use, must write the same bytes decoded as not.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "fuzz/ob_fuzz_support.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypedef.h"

namespace {

constexpr const char16_t* kLibrary = u"C:\\fuzz.kvd";
constexpr const char16_t* kOut = u"out.grp";

// The group written into the library's out entry, and those bytes read back.
bool write(ob_this* c, kvstg_context* storage, OB_GROUP_DATA* g, std::vector<std::uint8_t>* bytes) {
  return kvfuzz::written_bytes(c, storage, kLibrary, kOut, [&] { return ob_group_write(c, g); }, bytes);
}

// Decodes every routine of the group's classes.
void decode_routines(OB_GROUP_DATA* g) {
  auto* section = static_cast<OB_TYPEDEF*>(g->typeSection);
  OB_TYPE_TABLE* t = section ? section->table : nullptr;
  for (std::uint32_t i = 0; t && t->descriptors && i < t->used; ++i) {
    OB_ROUTLIST* l = t->descriptors[i].routines;
    for (std::uint32_t r = 0; l && r < l->slots; ++r) {
      if (!kvvm::ob::routine_at(l, r)) kvfuzz::broken("a routine that was read does not decode");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvstg_context* storage = nullptr;
  ob_this* c = kvfuzz::begin_context(kLibrary, &storage);

  kvfuzz::feed_entry(c, storage, data, size);
  std::uint32_t result = 0;
  if (OB_GROUP_DATA* g = ob_group_read(c, &result, u"g.udo", kLibrary, 0xFFFF)) {
    if (c->entryCursor > c->entryLength) kvfuzz::broken("the reader went past the entry");
    std::vector<std::uint8_t> once;
    const bool written = write(c, storage, g, &once);
    if (written) {
      decode_routines(g);
      std::vector<std::uint8_t> decoded;
      if (!write(c, storage, g, &decoded) || decoded != once) kvfuzz::broken("decoded routines write other bytes");
    }
    ob_del_group_structure(c, g);
    if (written) {
      kvfuzz::feed_entry(c, storage, once.data(), once.size());
      OB_GROUP_DATA* back = ob_group_read(c, &result, u"g.udo", kLibrary, 0xFFFF);
      if (!back) kvfuzz::broken("a written group does not read again");
      std::vector<std::uint8_t> twice;
      if (!write(c, storage, back, &twice)) kvfuzz::broken("a group read from written bytes does not write");
      ob_del_group_structure(c, back);
      if (twice != once) kvfuzz::broken("a written group reads back different");
    }
  }
  kvfuzz::end_context(c, storage);
  return 0;
}
