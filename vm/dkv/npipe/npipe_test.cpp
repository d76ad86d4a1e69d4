#include "vm/dkv/npipe/npipe.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/pipe/pipe.h"
#include "vm/dkv/smi_testing.h"

using namespace kvvm::smi;
using namespace kvvm::smi::testing;

namespace {

std::u16string unique_pipe(const char16_t* stem) {
  std::u16string n = u"kvnp-";
  n += stem;
  for (char c : std::to_string(::getpid())) n += static_cast<char16_t>(c);
  return n;
}

// Waits (a long bound, never reached when the code works) for a condition
// that another thread makes true.
template <typename F>
bool eventually(F condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

Connection* client_of(ServiceManager* m, const std::u16string& pipe, const char16_t* bufSize) {
  Connection* c = nullptr;
  m->CreateConnection(&c);
  c->SetProperty(u"__DriverName", u"NamedPipes");
  c->SetProperty(u"__ApplicationName", pipe.c_str());
  if (bufSize != nullptr) c->SetProperty(u"BufSize", bufSize);
  return c;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::vector<std::uint32_t> read_header(kvp::pipe::HPIPE h) {
  std::uint8_t bytes[24];
  std::uint32_t have = 0, got = 0;
  while (have < 24 && kvp::pipe::read_pipe(h, bytes + have, 24 - have, &got)) have += got;
  std::vector<std::uint32_t> words;
  for (std::uint32_t i = 0; have == 24 && i < 6; ++i)
    words.push_back(bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                    static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24);
  return words;
}

}  // namespace

TEST(NamedPipeDriver, ClientsAndListenerExchangeRequestsUntilTheServerCloses) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<EchoFactory> factory;
  m->RegisterService(3, factory.get());
  const std::u16string pipe = unique_pipe(u"echo");

  Connection* first = client_of(m, pipe, u"16");
  EXPECT_EQ(first->Connect(), SMI_E_NOSERVER);
  EXPECT_NE(first->GetErrorText().find(u"\\\\.\\PIPE\\" + pipe), std::u16string::npos);

  Listener* listener = nullptr;
  m->CreateListener(&listener);
  listener->SetProperty(u"__DriverName", u"NamedPipes");
  listener->SetProperty(u"__ApplicationName", pipe.c_str());
  ASSERT_EQ(listener->StartListening(), 0);

  // A buffer of 16 bytes splits every header the client writes.
  ASSERT_EQ(first->Connect(), 0);
  EchoService* firstServer = nullptr;
  for (std::uint32_t n : {5u, 70000u}) EXPECT_EQ(round_trip(first, n), n * 2);
  firstServer = factory->last;
  EXPECT_EQ(first->GetStatistics().counters[6], 2u);
  EXPECT_EQ(first->GetStatistics().counters[7], 2u);

  // A second client finds the instance that the first one's connection made.
  Connection* second = client_of(m, pipe, nullptr);
  ASSERT_EQ(second->Connect(), 0);
  EXPECT_EQ(round_trip(second, 8u), 16u);
  EchoService* secondServer = factory->last;
  EXPECT_NE(secondServer, firstServer);
  EXPECT_EQ(listener->GetConnectionCount(), 2);

  // Closing the first client runs the close handshake; its server end hears
  // that its client left.
  EXPECT_EQ(first->Disconnect(), 0);
  EXPECT_TRUE(eventually([&] { return firstServer->losses.load() == 1; }));

  // Stopping the listener leaves the connected client served; no one else gets in.
  listener->StopListening();
  EXPECT_EQ(round_trip(second, 9u), 18u);
  Connection* late = client_of(m, pipe, nullptr);
  EXPECT_LT(late->Connect(), 0);

  // The server closes its connections: the client is told and its requests fail.
  m->RemoveListener(listener);
  EXPECT_EQ(round_trip(second, 10u), ~0u);
  first->Release();
  second->Release();
  late->Release();
  m->Release();
}

TEST(NamedPipeDriver, FramesAndCloseHandshakeOnThePipe) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<EchoFactory> factory;
  m->RegisterService(3, factory.get());
  const std::u16string pipe = unique_pipe(u"raw");
  Listener* listener = nullptr;
  m->CreateListener(&listener);
  listener->SetProperty(u"__DriverName", u"NamedPipes");
  listener->SetProperty(u"__ApplicationName", pipe.c_str());
  ASSERT_EQ(listener->StartListening(), 0);

  const kvp::pipe::HPIPE h = kvp::pipe::open_named_pipe(u"\\\\.\\PIPE\\" + pipe);
  ASSERT_NE(h, kvp::pipe::INVALID_PIPE);

  // A request to service 3 as a data unit, written a few bytes at a time, and
  // before it a unit of length 0 that is neither close request nor answer.
  Message* request = Message::Create();
  request->AddRef();
  request->InitRequest(3, 0);
  request->addULong(21);
  SH_IMI_BLOB_ITER* it = request->GetBlobIterator();
  std::vector<std::uint8_t> out;
  for (std::uint32_t w : {0u, 0u, 7u, 0u, 0u, 0u}) put32(out, w);
  for (std::uint32_t w : {request->GetSize(), 1u, 0u, 0u, 0u, 0u}) put32(out, w);
  out.insert(out.end(), it->GetBlockPointer(), it->GetBlockPointer() + request->GetSize());
  it->Release();
  request->Release();
  for (std::size_t at = 0; at < out.size(); at += 5) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(5, out.size() - at));
    ASSERT_TRUE(kvp::pipe::write_pipe(h, out.data() + at, n, nullptr));
  }

  const std::vector<std::uint32_t> reply = read_header(h);
  ASSERT_EQ(reply.size(), 6u);
  EXPECT_EQ(reply[1], 1u);
  EXPECT_EQ((std::vector<std::uint32_t>(reply.begin() + 2, reply.end())), (std::vector<std::uint32_t>{0, 0, 0, 0}));
  std::vector<std::uint8_t> body(reply[0]);
  std::uint32_t have = 0, got = 0;
  while (have < body.size() && kvp::pipe::read_pipe(h, body.data() + have, reply[0] - have, &got)) have += got;
  ASSERT_EQ(have, reply[0]);
  // The reply's body ends with 42, big-endian.
  EXPECT_EQ((std::vector<std::uint8_t>(body.end() - 4, body.end())), (std::vector<std::uint8_t>{0, 0, 0, 42}));

  // A close request is answered with the same words and word 2 set to 2.
  out.clear();
  for (std::uint32_t w : {0u, 0u, 1u, 77u, 5u, 6u}) put32(out, w);
  ASSERT_TRUE(kvp::pipe::write_pipe(h, out.data(), 24, nullptr));
  EXPECT_EQ(read_header(h), (std::vector<std::uint32_t>{0, 0, 2, 77, 5, 6}));
  EXPECT_TRUE(eventually([&] { return factory->last->losses.load() == 1; }));
  kvp::pipe::close_pipe(h);
  m->RemoveListener(listener);
  m->Release();
}

TEST(NamedPipeDriver, NamesAndErrorTexts) {
  struct Case {
    const char16_t* host;
    const char16_t* pipe;
    bool server;
    const char16_t* name;
  } cases[] = {
      {nullptr, u"svc", false, u"\\\\.\\PIPE\\svc"},
      {u"", u"svc", false, u"\\\\.\\PIPE\\svc"},
      {u"box", u"svc", false, u"\\\\box\\PIPE\\svc"},
      {u"box", u"svc", true, u"\\\\.\\PIPE\\svc"},
      {nullptr, nullptr, false, u"\\\\.\\PIPE\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(np_pipe_name(c.host, c.pipe, c.server), c.name);

  ServiceManager* m = ServiceManager::CreateDetached();
  Connection* owner = nullptr;
  m->CreateConnection(&owner);
  DriverConnection* d = GetConnection_NPdriv(owner);
  ASSERT_NE(d, nullptr);
  char16_t text[160] = {};
  ASSERT_NE(d->GetErrorFormat(kNPNotFound, text, 160), 0);
  EXPECT_EQ(std::u16string(text), u"The pipe specified in the connection parameters was not found.");
  ASSERT_NE(d->GetErrorFormat(kNPReadFailed, text, 160), 0);
  EXPECT_EQ(std::u16string(text), u"An error occurred while reading a named pipe. Error code 0.");
  EXPECT_EQ(d->GetErrorFormat(999, text, 160), 0);
  // Connecting without a pipe name reports the driver's own message.
  ConnectRecord none{10, nullptr, nullptr};
  d->Connect(&none);
  EXPECT_LT(owner->GetErrorCode(), 0);
  d->Release();
  EXPECT_EQ(GetConnection_NPdriv(nullptr), nullptr);
  owner->Release();
  m->Release();
}

// A connection whose pipe never opened sends nothing and says so; the
// protocol layer above holds the link as a caller that kept it would.
TEST(NamedPipeDriver, SendAfterAFailedOpenFailsWithTheWriteError) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Connection* owner = nullptr;
  m->CreateConnection(&owner);
  DriverConnection* d = GetConnection_NPdriv(owner);
  ASSERT_NE(d, nullptr);
  owner->Attach(d, nullptr);
  const std::u16string pipe = unique_pipe(u"nobody");
  ConnectRecord record{10, nullptr, pipe.c_str()};
  d->Connect(&record);
  EXPECT_NE(owner->GetErrorText().find(u"\\\\.\\PIPE\\" + pipe), std::u16string::npos) << "not found names the pipe";

  Message* message = nullptr;
  owner->CreateMessage(&message);
  message->InitRequest(3, 0);
  message->addULong(1);
  EXPECT_EQ(d->Send(message), SMI_E_COMMS);
  EXPECT_EQ(owner->SendMessage(message, false), SMI_E_COMMS);
  EXPECT_NE(owner->GetErrorText().find(u"An error occurred while writing to a named pipe. Error code 6."),
            std::u16string::npos)
      << kvp::text::to_utf8(owner->GetErrorText());
  EXPECT_EQ(owner->GetStatistics().counters[6], 0u) << "nothing counted as sent";
  message->Release();
  // Closing and waiting on it end at once.
  EXPECT_EQ(owner->Disconnect(), 0);
  d->Release();
  owner->Release();
  m->Release();
}
