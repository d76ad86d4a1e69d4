// The session service's messages: headers, the client's requests and the
// server's replies read back by the client's readers.
#include "vm/dkv/dkvmsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/heap/kvheap.h"

using namespace kvvm::dkv;
using kvvm::smi::ServiceManager;

namespace {

// Copies GetSize() bytes from the first block pointer, so it relies on the whole message lying in
// one contiguous block. The iterator is released only after the copy, while its pointer is still
// in use.
std::vector<std::uint8_t> frame(Message* m) {
  SH_IMI_BLOB_ITER* it = m->GetBlobIterator();
  const std::uint8_t* p = it->GetBlockPointer();
  std::vector<std::uint8_t> bytes(p, p + m->GetSize());
  it->Release();
  return bytes;
}

// A received copy of a frame, as a driver makes it.
Message* received(const std::vector<std::uint8_t>& bytes) {
  // The result carries one reference, which the test has to release. The bytes go in raw, and
  // Advance then moves past them by the same count, so that GetSize and the readers see a full
  // message.
  Message* m = Message::Create();
  m->AddRef();
  m->DoingBlockWrite();
  std::memcpy(m->GetBlockPointer(static_cast<std::uint32_t>(bytes.size())), bytes.data(), bytes.size());
  m->Advance(static_cast<std::uint32_t>(bytes.size()));
  return m;
}

// Returns the message with one reference held; each caller pairs it with a Release.
Message* fresh() {
  Message* m = Message::Create();
  m->AddRef();
  return m;
}

// A connection of the "Local" driver: what it sends it receives itself, so
// a reply sent to an awaited request is waiting when the test asks for it.
class LocalLink : public ::testing::Test {
 protected:
  // The driver is chosen by a property, so it has to be set before Connect opens the link. Each
  // test gets its own manager and connection and shares no state with another.
  void SetUp() override {
    manager_ = ServiceManager::CreateDetached();
    manager_->CreateConnection(&c_);
    c_->SetProperty(u"__DriverName", u"Local");
    ASSERT_EQ(c_->Connect(), 0);
  }
  // Releases in the reverse order of creation: the connection goes before the manager that made
  // it.
  void TearDown() override {
    c_->Release();
    manager_->Release();
  }
  // A request whose reply the connection awaits, with the reply that send gives.
  template <class Send>
  Message* Answer(Send send) {
    // Writing the header with sequence 0 draws a fresh number, which is read back because the
    // reply is matched by it. The kind is arbitrary: the reply is matched by number, not by what
    // was asked.
    Message* request = fresh();
    dkv_write_request_header(request, DKV_CREATE_SESSION, 0);
    std::uint32_t sequence = 0;
    request->GetSequenceNumber(&sequence);
    // Expect has to come before send: the local link hands the reply straight back to this
    // connection, and the waiter must already know the number by then.
    c_->GetWaiter()->Expect(sequence);
    EXPECT_EQ(send(request), 0);
    request->Release();
    Message* reply = nullptr;
    EXPECT_EQ(c_->WaitForReply(sequence, &reply), 0);
    return reply;
  }
  ServiceManager* manager_ = nullptr;
  Connection* c_ = nullptr;
};

TEST(DkvMessageTest, HeaderIsTwelveBytesAndFaultsAreRefused) {
  Message* m = fresh();
  ASSERT_EQ(dkv_write_request_header(m, DKV_STOP_SERVER, 41), 0);
  std::uint32_t sequence = 0;
  m->GetSequenceNumber(&sequence);
  EXPECT_EQ(sequence, 41u);
  const std::vector<std::uint8_t> bytes = frame(m);
  m->Release();
  // Whatever the transport header takes stands before this offset, so the test needs no knowledge
  // of its size.
  const std::size_t at = bytes.size() - 12;  // the header closes the frame
  const std::vector<std::uint8_t> header(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  // Two bytes of length with the high byte first (0, 12), eight letters, one version byte and one
  // kind byte: 2 + 8 + 1 + 1 = 12.
  const std::vector<std::uint8_t> expected = {0, 12, 'S', 'E', 'S', 'N', 'S', 'R', 'V', 'C', 0, DKV_STOP_SERVER};
  EXPECT_EQ(header, expected);

  struct Case {
    const char* what;
    std::size_t offset;  // within the session header; bytes.size() cuts instead
    std::uint8_t value;
    HRESULT result;
  };
  // Offset 1 is the low byte of the length, so the value 11 makes the length read 11. The letters
  // start at offset 2, so offset 5 hits the fourth one, the 'N'. Offset 99 is no position but the
  // mark by which the loop cuts the frame.
  const Case cases[] = {
      {"intact", 0, 0, 0},
      {"length 11", 1, 11, DKV_E_HEADERLENGTH},
      {"signature", 5, 'x', DKV_E_SIGNATURE},
      {"cut before the kind", 99, 0, DKV_E_MESSAGEENDED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes off the version and kind bytes and puts the same values back, so the intact case
    // equals the original frame. The cut case then drops the kind again, leaving 11 of the 12
    // header bytes, and the read of the kind runs past the end.
    std::vector<std::uint8_t> changed(bytes.begin(), bytes.end() - 2);
    changed.push_back(0);
    changed.push_back(DKV_STOP_SERVER);
    if (c.offset == 99)
      changed.pop_back();
    else if (c.result != 0)
      changed[at + c.offset] = c.value;
    Message* copy = received(changed);
    std::uint8_t kind = 0, version = 0;
    MessageReader* reader = nullptr;
    EXPECT_EQ(dkv_read_header(copy, &kind, &version, &reader), c.result);
    if (c.result == 0) {
      EXPECT_EQ(kind, DKV_STOP_SERVER);
      EXPECT_EQ(version, 0);
      ASSERT_NE(reader, nullptr);
      reader->Release();
    } else {
      EXPECT_EQ(kind, 0xFF);
      EXPECT_EQ(version, 0xFF);
      EXPECT_EQ(reader, nullptr);
    }
    copy->Release();
  }
  // The request kinds run from 0 to 16 and then jump to 127; 17 falls in the gap and has to give
  // the placeholder, not a neighbour's name.
  EXPECT_EQ(std::u16string(dkv_request_kind_name(127)), u"EXEC_WEB_KV");
  EXPECT_EQ(std::u16string(dkv_request_kind_name(16)), u"WAS_FORCED_DISCONNECT");
  EXPECT_EQ(std::u16string(dkv_request_kind_name(17)), u"####<UNKNOWN>####");
}

TEST(DkvMessageTest, CreateSessionCarriesTheCallerAndTheQueueIdentifier) {
  const kvp::GUID id = {0x08851B54, 0x9A48, 0x11D0, {0x98, 0xB6, 0x00, 0x80, 0x5F, 0x8A, 0x0D, 0xA5}};
  // The text has 32 digits, 4 hyphens and 2 braces, 38 units in all, and needs one more for the
  // terminator. A buffer of 38 is therefore one too small, and 39 is the least that works.
  char16_t small[38];
  EXPECT_EQ(dkv_request_id_text(id, small, 38), kvp::E_FAIL);
  Message* m = fresh();
  ASSERT_EQ(dkv_write_create_session(id, m, u"ada", nullptr, u"db=1", 0xCAFE), 0);
  Message* copy = received(frame(m));
  m->Release();
  std::uint8_t kind = 0, version = 0;
  MessageReader* r = nullptr;
  ASSERT_EQ(dkv_read_header(copy, &kind, &version, &r), 0);
  EXPECT_EQ(kind, DKV_CREATE_SESSION);
  std::vector<std::u16string> texts;
  std::vector<bool> nulls;
  // Six texts come in a fixed order: request identifier, computer, system user, user id, password,
  // connect string. The null flags are kept apart because a null text and an empty one would look
  // the same in texts; the password sent as null must come back as null.
  for (int i = 0; i < 6; ++i) {
    char16_t* t = nullptr;
    ASSERT_EQ(r->GetString(&t), 0);
    nulls.push_back(t == nullptr);
    texts.emplace_back(t != nullptr ? t : u"");
    KvHeap_free(t);
  }
  std::uint32_t session = 0;
  EXPECT_EQ(r->GetULong(&session), 0);
  EXPECT_EQ(session, 0xCAFEu);
  r->Release();
  copy->Release();
  EXPECT_EQ(texts[0], u"{08851B54-9A48-11D0-98B6-00805F8A0DA5}");
  EXPECT_FALSE(texts[1].empty());  // the computer, or "<unknown>"
  EXPECT_FALSE(texts[2].empty());
  EXPECT_EQ(texts[3], u"ada");
  EXPECT_TRUE(nulls[4]);
  EXPECT_EQ(texts[5], u"db=1");
}

TEST_F(LocalLink, ServerRepliesReadBackThroughTheClientReaders) {
  Message* session = Answer([&](Message* q) { return dkv_send_session_reply(c_, q, 77, 2); });
  std::uint32_t id = 0;
  // Starts at a value no reply here carries, so the 2 read below, and the 0 after the error reply,
  // must have been written by the reader.
  std::uint8_t privilege = 9;
  EXPECT_EQ(dkv_read_session_reply(session, &id, &privilege, c_), 0);
  EXPECT_EQ(id, 77u);
  EXPECT_EQ(privilege, 2);
  // A reader of another kind: an internal error, the record untouched.
  EXPECT_EQ(dkv_read_instance_reply(session, &id, c_), DKV_E_INTERNAL);
  EXPECT_EQ(c_->GetErrorCode(), 0);
  session->Release();

  Message* instance = Answer([&](Message* q) { return dkv_send_instance_reply(c_, q, 0x10203); });
  EXPECT_EQ(dkv_read_instance_reply(instance, &id, c_), 0);
  EXPECT_EQ(id, 0x10203u);
  instance->Release();

  Message* result = Answer([&](Message* q) { return dkv_send_result_reply(c_, q); });
  EXPECT_EQ(dkv_read_result_reply(result, c_), 0);
  EXPECT_EQ(dkv_read_session_info_reply(result, c_), kvp::E_FAIL);
  result->Release();

  ConnectionInfoList records;
  for (const char16_t* name : {u"Connection:4", u"Connection:9"}) {
    auto* info = new DKV_ConnectionInfo();
    info->connectionName = name;
    info->userId = u"ada";
    // The busy field travels as a boolean, so 5 comes back as 1, while the request count of 12 is
    // carried as a number and keeps its value.
    info->busy = 5;
    info->requestCount = 12;
    records.AddTail(info);
  }
  // The writer frees the records as it sends them, so the test frees just the list it reads back.
  Message* infos = Answer([&](Message* q) { return dkv_send_info_reply(c_, q, &records); });
  EXPECT_EQ(records.GetCount(), 0);
  ConnectionInfoList got;
  EXPECT_EQ(dkv_read_info_reply(infos, &got, c_), 0);
  ASSERT_EQ(got.GetCount(), 2);
  EXPECT_EQ(got.Head()->item->connectionName, u"Connection:4");
  EXPECT_EQ(got.Tail()->item->connectionName, u"Connection:9");
  EXPECT_EQ(got.Head()->item->busy, 1);
  EXPECT_EQ(got.Head()->item->requestCount, 12);
  EXPECT_EQ(got.Head()->item->userId, u"ada");
  dkv_free_connection_infos(&got);
  infos->Release();

  // An error reply carries the record's text, number, line and names; the
  // reader makes them the connection's record with the code E_FAIL.
  kvvm::smi::Error failure;
  failure.SetInfo(static_cast<HRESULT>(0x80040001u), 14, u"Bad thing", 33, u"w_main", u"clicked", u"");
  c_->SetErrorInfo(failure);
  Message* error = Answer([&](Message* q) { return dkv_send_error_reply(c_, q); });
  // Clears the record that the reply was built from, so that what is checked below can only have
  // come out of the message.
  c_->SetError(0);
  EXPECT_EQ(dkv_read_session_reply(error, &id, &privilege, c_), DKV_E_REMOTEERROR);
  EXPECT_EQ(privilege, 0);
  kvvm::smi::Error record;
  c_->GetErrorInfo(&record);
  EXPECT_EQ(record.Code(), kvp::E_FAIL);
  EXPECT_EQ(record.Number(), 14);
  EXPECT_EQ(record.Text(), u"Bad thing");
  EXPECT_EQ(record.Line(), 33);
  EXPECT_EQ(record.Name(0), u"w_main");
  EXPECT_EQ(record.Name(1), u"clicked");
  error->Release();

  // A request is no reply.
  Message* request = fresh();
  dkv_write_disconnect(kvp::GUID{}, request);
  EXPECT_EQ(dkv_read_result_reply(request, c_), DKV_E_NOTREPLY);
  request->Release();
}

TEST(DkvMessageTest, InformationRepliesOfEachFormat) {
  // The result is what the reader returns, and recorded is what it leaves on the connection. They
  // differ for a short body: the reader returns DKV_E_MESSAGEENDED but records SMI_E_PARTIALSEND.
  struct Case {
    const char* what;
    std::uint8_t format;
    std::uint32_t count;
    HRESULT result;
    HRESULT recorded;  // on the connection
    std::int32_t records;
  };
  const Case cases[] = {
      {"no records", 1, 0, 0, 0, 0},
      {"format 0 has no user id", 0, 1, 0, 0, 1},
      {"format 2 is unknown", 2, 1, DKV_E_VERSION, DKV_E_VERSION, 0},
      {"a record short of its fields", 1, 2, DKV_E_MESSAGEENDED, kvvm::smi::SMI_E_PARTIALSEND, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Message* m = fresh();
    dkv_write_reply_header(m, DKV_REPLY_INFO, 1, 5);
    m->addByte(c.format);
    m->addULong(c.count);
    // One record is written whatever the count says. With a count of 2 the reader completes the
    // first record, runs out of bytes in the second and keeps just the one that was complete.
    if (c.count > 0) {
      for (const char16_t* t : {u"Connection:1", u"pc", u"ada"}) m->addString(t);
      m->addBool(1);
      m->addLong(3);
      m->addDateTime(SHTime{});
      m->addDateTime(SHTime{});
      // Format 0 ends after the two times; user id and connect string follow from format 1 on. For
      // format 2 the fields are written too, but the reader refuses the format before it takes a
      // record.
      if (c.format >= 1) {
        m->addString(u"uid");
        m->addString(u"cs");
      }
    }
    Message* copy = received(frame(m));
    m->Release();
    // The connection is never connected: the reader needs it just for its error record.
    ServiceManager* manager = ServiceManager::CreateDetached();
    Connection* connection = nullptr;
    manager->CreateConnection(&connection);
    ConnectionInfoList list;
    EXPECT_EQ(dkv_read_info_reply(copy, &list, connection), c.result);
    EXPECT_EQ(list.GetCount(), c.records);
    EXPECT_EQ(connection->GetErrorCode(), c.recorded);
    // The fields that format 0 lacks stay empty, and the third text lands in the system user name,
    // not in the user id.
    if (c.format == 0 && c.records == 1) {
      EXPECT_EQ(list.Head()->item->userId, u"");
      EXPECT_EQ(list.Head()->item->connectString, u"");
      EXPECT_EQ(list.Head()->item->systemUserName, u"ada");
    }
    dkv_free_connection_infos(&list);
    copy->Release();
    connection->Release();
    manager->Release();
  }
}

}  // namespace
