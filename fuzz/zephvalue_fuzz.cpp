// Values of the application server's request streams: the first bytes pick
// the records to read (simple types, and unbounded arrays of them), the rest
// is the stream they are read from, until one fails. Every value that reads
// is written again, and its bytes must read back as a value.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/memory/kvstg.h"
#include "fuzz/fuzz_support.h"
#include "vm/dkv/appserver/zephvalue.h"
#include "vm/ext/zeph/testing/zeph_stream_testing.h"
#include "vm/objmgr/objapi.h"

namespace {

constexpr std::uint16_t kTypes[] = {OT_INTEGER, OT_LONG,     OT_REAL,      OT_DOUBLE,   OT_DECIMAL, OT_STRING,
                                    OT_BOOLEAN, OT_UINT,     OT_ULONG,     OT_BLOB,     OT_DATE,    OT_TIME,
                                    OT_DATETIME, OT_CHARACTER, OT_LONGLONG, OT_BYTE,     OT_VOID,    OT_OBJHANDLE};
constexpr std::size_t kPicks = 8;

OT_DATA_NODE record_of(std::uint8_t pick) {
  const std::uint16_t type = kTypes[(pick & 0x7F) % (sizeof kTypes / sizeof kTypes[0])];
  return {0, static_cast<std::uint16_t>((pick & 0x80) != 0 ? 0x2D00 : 0), type};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kPicks) return 0;
  kvfuzz::answer_boxes();
  kvstg_context* storage = kvstg_begin(0);
  ob_this* c = ob_mgr_init(nullptr, storage);
  if (c == nullptr) kvfuzz::broken("no object manager context");
  zephtest::MemoryStream in;
  in.bytes.assign(data + kPicks, data + size);
  kvvm::dkv::ZephValueCodec codec(c, &in, nullptr);
  // With null indicators the items read are noted, and the null block
  // after the values applies its flags to them.
  codec.setNullIndicators((data[0] & 0x40) != 0);
  std::vector<OT_DATA_NODE> read;
  bool complete = true;
  for (std::size_t n = 0; n < kPicks; ++n) {
    OT_DATA_NODE value = record_of(data[n]);
    if (codec.readValue(&value) < 0) {
      complete = false;
      break;
    }
    zephtest::MemoryStream out;
    kvvm::dkv::ZephValueCodec again(c, &out, nullptr);
    if (again.writeValue(&value) >= 0) {
      OT_DATA_NODE copy = record_of(data[n]);
      if (again.readValue(&copy) < 0) kvfuzz::broken("a written value does not read back");
      ot_free_out_node(c, &copy);
    }
    read.push_back(value);
  }
  if (complete) {
    std::vector<bool> top;
    codec.readNullFlags(kPicks + 1, (data[1] & 0x40) != 0, &top);
    if (top.size() > kPicks + 1) kvfuzz::broken("more top-level null flags than values");
  }
  for (OT_DATA_NODE& value : read) ot_free_out_node(c, &value);
  ob_mgr_terminate(c);
  kvstg_end(storage);
  return 0;
}
