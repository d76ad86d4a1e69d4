#include "vm/dkv/marshal/dkvmsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/heap/kvheap.h"
#include "vm/dkv/smi_testing.h"

using namespace kvvm::dkv;
using kvvm::smi::Message;
using kvvm::smi::MessageReader;
using kvvm::smi::testing::frame;
using kvvm::smi::testing::received;

namespace {

std::vector<std::uint8_t> body_of(Message* m) {
  const std::vector<std::uint8_t> all = frame(m);
  return std::vector<std::uint8_t>(all.begin() + 40, all.end());
}

}  // namespace

TEST(DkvMessageTest, HeadersAndPrimitivesHaveTheirWireBytes) {
  Message* m = Message::Create();
  m->AddRef();
  ASSERT_EQ(dkv_begin_reply(m, kReplyDone, 0x01020304u, false), 0);
  const std::vector<std::uint8_t> done = frame(m);
  ASSERT_EQ(done.size(), 40u);  // the smallest message: three headers
  const std::vector<std::uint8_t> blob = {0, 10, 'M', 'I', 'B', 'L', 'O', 'B', 0, 1};
  EXPECT_EQ(std::vector<std::uint8_t>(done.begin(), done.begin() + 10), blob);
  const std::vector<std::uint8_t> smi = {0, 18, 'S', 'M', 'I', 'M', 'S', 'G', 0x03, 0, 1, 2, 3, 4};
  EXPECT_EQ(std::vector<std::uint8_t>(done.begin() + 10, done.begin() + 24), smi);
  const std::vector<std::uint8_t> service = {0, 12, 'S', 'E', 'S', 'N', 'S', 'R', 'V', 'C', 0, 0x80};
  EXPECT_EQ(std::vector<std::uint8_t>(done.begin() + 28, done.end()), service);

  // An error reply has no success flag; a request no reply bit.
  ASSERT_EQ(dkv_begin_reply(m, kReplyError, 7, false), 0);
  EXPECT_EQ(frame(m)[18], 0x01);
  ASSERT_EQ(dkv_begin_reply(m, kReplyWebBlob, 7, true), 0);
  EXPECT_EQ(frame(m)[18], 0x07);
  ASSERT_EQ(dkv_begin_request(m, kInvoke, 9), 0);
  EXPECT_EQ(frame(m)[18], 0x00);
  EXPECT_EQ(frame(m)[39], kInvoke);

  auto written = [&](const char* what, auto write, std::vector<std::uint8_t> wire) {
    Message* fresh = Message::Create();
    fresh->AddRef();
    dkv_begin_request(fresh, kInvoke, 9);
    write(fresh);
    EXPECT_EQ(body_of(fresh), wire) << what;
    fresh->Release();
  };
  written("abc", [](Message* f) { f->addString(u"abc"); }, {0, 0, 0, 4, 0, 0x61, 0, 0x62, 0, 0x63, 0, 0});
  written("empty", [](Message* f) { f->addString(u""); }, {0, 0, 0, 1, 0, 0});
  written("null text", [](Message* f) { f->addString(nullptr); }, {0xFF, 0xFF, 0xFF, 0xFF});
  written("long 1", [](Message* f) { f->addLong(1); }, {0, 0, 0, 1});
  written("short -2", [](Message* f) { f->addShort(-2); }, {0xFF, 0xFE});
  written("double 1.0", [](Message* f) { f->addDouble(1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0});
  written("real 1.0", [](Message* f) { f->addFloat(1.0f); }, {0x3F, 0x80, 0, 0});
  static const SHTime when{6, 105, 0, 2, 3, 4, 5};
  written("date-time", [](Message* f) { f->addDateTime(when); }, {0, 0, 0, 6, 0, 0x69, 0, 2, 3, 4, 5});
  m->Release();
}

TEST(DkvMessageTest, ReadersRefuseShortAndForeignInput) {
  Message* m = Message::Create();
  m->AddRef();
  dkv_begin_request(m, kGetProperty, 5);
  m->addByte(2);     // a boolean byte of 2
  m->addUShort(0);   // two bytes of a 32-bit number
  Message* in = received(frame(m));
  MessageReader* r = nullptr;
  ASSERT_EQ(in->GetReader(&r), 0);
  std::uint8_t version = 0, kind = 0;
  ASSERT_EQ(dkv_read_service_header(r, &version, &kind), 0);
  EXPECT_EQ(version, 0);
  EXPECT_EQ(kind, kGetProperty);
  std::int32_t flag = -1;
  ASSERT_EQ(r->GetBool(&flag), 0);
  EXPECT_EQ(flag, 0);
  std::uint32_t number = 0;
  EXPECT_EQ(r->GetULong(&number), static_cast<kvp::HRESULT>(0x80042801u));
  r->Release();
  in->Release();

  // Service headers with a wrong length or tag, and one cut short.
  struct Case {
    std::size_t at;
    std::uint8_t value;
    std::size_t cut;
    kvp::HRESULT code;
  } cases[] = {
      {29, 13, 0, DKV_E_SERVICELENGTH},
      {33, 'x', 0, DKV_E_SERVICETAG},
      {0, 0, 36, static_cast<kvp::HRESULT>(0x80042801u)},
  };
  std::vector<std::uint8_t> good = frame(m);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bad = good;
    if (c.cut != 0) bad.resize(c.cut);
    if (c.at != 0) bad[c.at] = c.value;
    Message* b = received(bad);
    MessageReader* br = nullptr;
    ASSERT_EQ(b->GetReader(&br), 0);
    EXPECT_EQ(dkv_read_service_header(br, &version, &kind), c.code);
    EXPECT_EQ(version, 0xFF);
    EXPECT_EQ(kind, 0xFF);
    br->Release();
    b->Release();
  }
  m->Release();
}

TEST(DkvMessageTest, KindNamesRequestIdsAndSignatures) {
  EXPECT_EQ(std::u16string(dkv_kind_name(kCreateInstance)), u"CREATE_INSTANCE");
  EXPECT_EQ(std::u16string(dkv_kind_name(kWasForcedDisconnect)), u"WAS_FORCED_DISCONNECT");
  EXPECT_EQ(std::u16string(dkv_kind_name(kExecWebKv)), u"EXEC_WEB_KV");
  EXPECT_EQ(std::u16string(dkv_kind_name(17)), u"####<UNKNOWN>####");

  const kvp::GUID id{0x0A1B2C3D, 0x0405, 0xABCD, {1, 2, 3, 4, 5, 6, 7, 0xEF}};
  EXPECT_EQ(dkv_request_id_text(id), u"{0A1B2C3D-0405-ABCD-0102-0304050607EF}");

  // Return type, then the arguments: a class, a by-reference long array,
  // an exported class array and a string.
  const char16_t* cursor = u"SCorder.RI[XCitem.[S";
  const std::u16string expected[] = {u"", u"order", u"", u"item", u"", u"", u""};
  for (const std::u16string& name : expected) EXPECT_EQ(dkv_next_signature_element(cursor), name);
  EXPECT_EQ(*cursor, 0);
}
