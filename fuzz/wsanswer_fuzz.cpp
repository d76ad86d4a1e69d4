// A web service's answers to the runtime library: the bytes as the HTTP
// answer (status line, headers, a body cut at its length or chunked), and
// its SOAP body read by every result slot of a method whose return value is
// an array of structures and whose parameters come back as a value and as
// an array.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/retrieve/rpwebservice.h"
#include "engine/data/retrieve/wsruntime/wsnet.h"
#include "platform/com/runtime.h"

extern "C" KVWSEngine* GetWSEngine();

namespace {

template <typename R = std::int32_t, typename... A>
R call(KVWSEngine* e, std::int32_t slot, A... args) {
  return reinterpret_cast<R (*)(KVWSEngine*, A...)>(e->slots[slot])(e, args...);
}

constexpr const char16_t* kDefinition =
    u"<method name='M' ns='urn:m' url='http://127.0.0.1:9/'><param name='p' type='System.Int32' dir='inout'>"
    u"<param name='list' type='System.String[]' ArrayDim='1' dir='out'>"
    u"<param name='one' type='S.Person' dir='out'><return name='r' type='S.Person[]' ArrayDim='1'>"
    u"<struct name='Person' fields='System.String name,System.Int32 age,System.DateTime when,System.Int64 big,"
    u"System.Boolean ok,System.Double x,System.Byte b,System.UInt32 u'></method>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  KVWSEngine* e = GetWSEngine();
  call(e, RP_WS_SLOT_METHOD, kDefinition);
  kvws::HttpReply reply;
  std::string error;
  if (!kvws::parse_http_answer(bytes, &reply, &error)) {
    reply.status = 200;
    reply.body = bytes;
  }
  kvws::take_soap_answer(e, reply, "http://127.0.0.1:9/");
  call(e, RP_WS_SLOT_LAST_ERROR, static_cast<char16_t*>(nullptr));
  const std::int32_t rows = call(e, RP_WS_SLOT_STRUCT_ROWS, -1, 16, static_cast<KVWSRowEntry*>(nullptr));
  std::vector<KVWSRowEntry> entries(rows > 0 ? static_cast<std::size_t>(rows) : 0);
  if (rows > 0) call(e, RP_WS_SLOT_STRUCT_ROWS, -1, 16, entries.data());
  for (KVWSRowEntry& row : entries)
    if (row.fields) kvp::com::safe_array_destroy(row.fields);
  for (std::int32_t index : {-1, 0, 1, 2, 3}) {
    kvp::Variant v{};
    call(e, RP_WS_SLOT_PARAM_VALUE, &v, index);
    kvp::com::variant_clear(&v);
    const std::int32_t n = call(e, RP_WS_SLOT_PARAM_VALUES, index, static_cast<kvp::Variant*>(nullptr));
    std::vector<kvp::Variant> values(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0) call(e, RP_WS_SLOT_PARAM_VALUES, index, values.data());
    for (kvp::Variant& value : values) kvp::com::variant_clear(&value);
  }
  call(e, RP_WS_SLOT_RELEASE);
  return 0;
}
