// Session messages of the distributed-object protocol: the bytes as the body
// of a received message, read as a service header and then as tagged values
// until one fails. Every value that reads is written again, and its bytes
// must read back as a value.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/memory/kvstg.h"
#include "fuzz/fuzz_support.h"
#include "vm/dkv/marshal/dkvvalue.h"
#include "vm/dkv/smi_testing.h"
#include "vm/objmgr/objapi.h"

namespace {

using kvvm::smi::Message;
using kvvm::smi::MessageReader;

// A received message whose body is the bytes.
Message* received(const std::uint8_t* data, std::size_t size) {
  Message* header = Message::Create();
  if (header == nullptr) kvfuzz::broken("no message");
  header->AddRef();
  header->InitRequest(0, 1);
  std::vector<std::uint8_t> bytes = kvvm::smi::testing::frame(header);
  header->Release();
  bytes.insert(bytes.end(), data, data + size);
  return kvvm::smi::testing::received(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvfuzz::answer_boxes();
  kvstg_context* storage = kvstg_begin(0);
  ob_this* c = ob_mgr_init(nullptr, storage);
  if (c == nullptr) kvfuzz::broken("no object manager context");
  kvvm::smi::ServiceManager* manager = kvvm::smi::ServiceManager::CreateDetached();
  kvvm::smi::Connection* connection = nullptr;
  manager->CreateConnection(&connection);

  Message* in = received(data, size);
  MessageReader* reader = nullptr;
  if (in->GetReader(&reader) < 0 || reader == nullptr) kvfuzz::broken("no reader");
  std::uint8_t version = 0, kind = 0;
  kvvm::dkv::dkv_read_service_header(reader, &version, &kind);
  reader->Rewind();
  {
    kvvm::dkv::DkvValueCodec codec(c, connection, nullptr);
    codec.AcceptReferences(true);  // as an Invoke's arguments are read
    for (int n = 0; n < 64; ++n) {
      OT_DATA_NODE value{};
      std::uint16_t group = 0;
      if (codec.ReadValue(reader, &value, false, &group) < 0) break;
      Message* out = Message::Create();
      out->AddRef();
      out->InitRequest(0, 1);
      codec.SetMessage(out);
      if (codec.WriteValue(&value, nullptr) >= 0) {
        const std::vector<std::uint8_t> all = kvvm::smi::testing::frame(out);
        const std::vector<std::uint8_t> body(all.begin() + 28, all.end());
        Message* again = received(body.data(), body.size());
        MessageReader* back = nullptr;
        again->GetReader(&back);
        OT_DATA_NODE copy{};
        if (codec.ReadValue(back, &copy, false, &group) < 0) kvfuzz::broken("a written value does not read back");
        ot_free_out_node(c, &copy);
        back->Release();
        again->Release();
      }
      out->Release();
      ot_free_out_node(c, &value);
    }
    codec.ReleaseReferences();
  }
  reader->Release();
  in->Release();
  connection->Release();
  manager->Release();
  ob_mgr_terminate(c);
  kvstg_end(storage);
  return 0;
}
