#include "vm/dkv/npipe/npipe.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/pipe/pipe.h"
#include "platform/user/bridge.h"
#include "vm/dkv/smi_testing.h"

extern char** environ;

using namespace kvvm::smi;
using namespace kvvm::smi::testing;

namespace {

std::u16string unique_pipe(const char16_t* stem) {
  std::u16string n = u"kvnp-";
  n += stem;
  for (char c : std::to_string(::getpid())) n += static_cast<char16_t>(c);
  return n;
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

Listener* listen_on(ServiceManager* m, const std::u16string& pipe) {
  Listener* listener = nullptr;
  m->CreateListener(&listener);
  listener->SetProperty(u"__DriverName", u"NamedPipes");
  listener->SetProperty(u"__ApplicationName", pipe.c_str());
  return listener->StartListening() == 0 ? listener : nullptr;
}

// The socket that carries the pipe of that name (names here are lower case).
std::string socket_of(const std::u16string& pipe) {
  return kvp::text::to_utf8(kvp::usr::bridge_folder()) + "/pipe-" + kvp::text::to_utf8(pipe);
}

// Keeps a copy of each request's frame and answers with its length; when
// the link is lost it keeps the connection's error text.
class CaptureService final : public Service {
 public:
  HRESULT ProcessRequest(Connection* connection, Message* request) override {
    std::uint32_t sequence = 0;
    request->GetSequenceNumber(&sequence);
    {
      std::lock_guard<std::mutex> hold(lock);
      frames.push_back(frame(request));
      this->connection = connection;
    }
    Message* reply = nullptr;
    connection->CreateMessage(&reply);
    reply->InitReply(3, 0, sequence, 0);
    reply->addULong(request->GetSize());
    const HRESULT hr = connection->SendMessage(reply, false);
    reply->Release();
    return hr;
  }
  void ConnectionLost(std::int32_t) override {
    std::lock_guard<std::mutex> hold(lock);
    if (connection != nullptr) lostText = connection->GetErrorText();
    lost = true;
  }
  HRESULT Close(const char16_t*) override { return 0; }
  std::int32_t IsIdle(std::uint32_t) override { return 1; }
  std::mutex lock;
  std::vector<std::vector<std::uint8_t>> frames;
  Connection* connection = nullptr;
  std::u16string lostText;
  bool lost = false;
};

// Gives every connection the one capturing service.
struct CaptureFactory final : ServiceFactory {
  HRESULT CreateServiceObject(Connection*, Service** out) override {
    service->AddRef();
    *out = service.get();
    return 0;
  }
  std::size_t requests() {
    std::lock_guard<std::mutex> hold(service->lock);
    return service->frames.size();
  }
  Held<CaptureService> service;
};

// Gives each connection a service of its own that answers a request with
// its number doubled, counts the requests delivered to it and keeps its
// connection's error text when the link is lost.
class WatchService final : public Service {
 public:
  explicit WatchService(Connection* c) : connection(c) {}
  HRESULT ProcessRequest(Connection* c, Message* request) override {
    ++delivered;
    std::uint32_t sequence = 0, n = 0;
    request->GetSequenceNumber(&sequence);
    MessageReader* r = nullptr;
    request->GetReader(&r);
    r->GetULong(&n);
    r->Release();
    Message* reply = nullptr;
    c->CreateMessage(&reply);
    reply->InitReply(3, 0, sequence, 0);
    reply->addULong(n * 2);
    const HRESULT hr = c->SendMessage(reply, false);
    reply->Release();
    return hr;
  }
  void ConnectionLost(std::int32_t) override {
    const std::u16string text = connection->GetErrorText();
    std::lock_guard<std::mutex> hold(lock);
    lostText = text;
    lost = true;
  }
  HRESULT Close(const char16_t*) override { return 0; }
  std::int32_t IsIdle(std::uint32_t) override { return 1; }
  bool Lost() {
    std::lock_guard<std::mutex> hold(lock);
    return lost;
  }
  std::u16string LostText() {
    std::lock_guard<std::mutex> hold(lock);
    return lostText;
  }
  Connection* const connection;
  std::atomic<int> delivered{0};

 private:
  std::mutex lock;
  std::u16string lostText;
  bool lost = false;
};

struct WatchFactory final : ServiceFactory {
  HRESULT CreateServiceObject(Connection* connection, Service** out) override {
    auto* s = new WatchService(connection);
    s->AddRef();  // the connection's
    s->AddRef();  // the factory's
    std::lock_guard<std::mutex> hold(lock);
    made.push_back(s);
    *out = s;
    return 0;
  }
  ~WatchFactory() override {
    for (WatchService* s : made) s->Release();
  }
  WatchService* service(std::size_t i) {
    std::lock_guard<std::mutex> hold(lock);
    return i < made.size() ? made[i] : nullptr;
  }
  std::mutex lock;
  std::vector<WatchService*> made;
};

// A well-formed request frame to service 3 in a file for a peer script: its
// path and the frame's size.
std::pair<std::string, std::size_t> request_file(const char* stem) {
  Message* request = Message::Create();
  request->AddRef();
  request->InitRequest(3, 0);
  request->addULong(77);
  const std::vector<std::uint8_t> bytes = frame(request);
  request->Release();
  const std::string file = ::testing::TempDir() + stem + std::to_string(::getpid());
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return {file, bytes.size()};
}

// The report of a misframed unit: a header of word 1 = 2 whose body is a
// data unit of the frame.
std::u16string misframed_report(std::size_t frameSize) {
  const std::string words = "words " + std::to_string(24 + frameSize) + " 2 0 0 0 0.";
  return u"A frame header that is no data, close or acknowledgement header arrived on a named pipe: " +
         kvp::text::from_utf8(words);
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

// A server whose only instance is taken: a client waits for it to come free,
// and reports the busy pipe by name when it does not.
TEST(NamedPipeDriver, AClientWaitsForABusyServersInstance) {
  ServiceManager* m = ServiceManager::CreateDetached();
  const std::u16string pipe = unique_pipe(u"busy");
  const std::u16string name = u"\\\\.\\PIPE\\" + pipe;
  const kvp::pipe::HPIPE server = kvp::pipe::create_named_pipe(name, kNPDefaultTimeout);
  ASSERT_NE(server, kvp::pipe::INVALID_PIPE);
  std::thread first([&] { EXPECT_TRUE(kvp::pipe::connect_named_pipe(server)); });
  kvp::pipe::HPIPE taker = kvp::pipe::INVALID_PIPE;
  while (taker == kvp::pipe::INVALID_PIPE) taker = kvp::pipe::open_named_pipe(name);
  first.join();

  // The instance stays taken: (1, name) after the wait.
  Connection* refused = client_of(m, pipe, nullptr);
  EXPECT_EQ(refused->Connect(), SMI_E_SERVERBUSY);
  EXPECT_NE(refused->GetErrorText().find(name), std::u16string::npos) << kvp::text::to_utf8(refused->GetErrorText());

  // The instance comes free while the client waits: the client gets it.
  std::thread freeing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kvp::pipe::close_pipe(taker);
    kvp::pipe::disconnect_named_pipe(server);
    EXPECT_TRUE(kvp::pipe::connect_named_pipe(server));
  });
  Connection* waiting = client_of(m, pipe, nullptr);
  EXPECT_EQ(waiting->Connect(), 0) << kvp::text::to_utf8(waiting->GetErrorText());
  freeing.join();
  // What the client sends arrives on the freed instance.
  Message* request = nullptr;
  waiting->CreateMessage(&request);
  request->InitRequest(3, 0);
  EXPECT_EQ(waiting->SendMessage(request, false), 0);
  request->Release();
  const std::vector<std::uint32_t> header = read_header(server);
  ASSERT_EQ(header.size(), 6u);
  EXPECT_EQ(header[1], 1u);
  kvp::pipe::close_pipe(server);
  waiting->Release();
  refused->Release();
  m->Release();
}

// A peer that knows only the frame layout sends a large frame in pieces; a
// unit of length 0 before it is skipped, and a length beyond any message
// ends the stream with the buffer error.
TEST(NamedPipeDriver, ARawPeerSendsALargeFrameInPieces) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<CaptureFactory> factory;
  m->RegisterService(3, factory.get());
  const std::u16string pipe = unique_pipe(u"big");
  Listener* listener = listen_on(m, pipe);
  ASSERT_NE(listener, nullptr);

  Message* request = Message::Create();
  request->AddRef();
  request->InitRequest(3, 0);
  for (std::uint32_t i = 0; i < 2u * 1024u * 1024u; ++i) request->addULong(i * 2654435761u);
  const std::vector<std::uint8_t> sent = frame(request);
  request->Release();
  const std::string file = ::testing::TempDir() + "np-frame-" + std::to_string(::getpid());
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(sent.data(), 1, sent.size(), f), sent.size());
    std::fclose(f);
  }
  std::string output;
  EXPECT_EQ(run_python({KV_NP_PEER_SCRIPT, socket_of(pipe), file}, std::chrono::seconds(60), &output), 0) << output;
  std::remove(file.c_str());
  EXPECT_EQ(output, "reply " + std::to_string(sent.size()) + "\nclose\n");

  CaptureService* service = factory->service.get();
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> hold(service->lock);
    return service->lost;
  }));
  std::lock_guard<std::mutex> hold(service->lock);
  ASSERT_EQ(service->frames.size(), 1u);
  EXPECT_TRUE(service->frames[0] == sent) << "the frame arrives whole and unchanged";
  EXPECT_NE(service->lostText.find(u"An error occurred while allocating a message buffer."), std::u16string::npos)
      << kvp::text::to_utf8(service->lostText);
  m->RemoveListener(listener);
  m->Release();
}

// A peer running as another user is refused before anything it sends is
// read; the listener goes on serving its own user's clients.
TEST(NamedPipeDriver, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<CaptureFactory> factory;
  m->RegisterService(3, factory.get());
  const std::u16string pipe = unique_pipe(u"other");
  Listener* listener = listen_on(m, pipe);
  ASSERT_NE(listener, nullptr);

  Message* request = Message::Create();
  request->AddRef();
  request->InitRequest(3, 0);
  request->addULong(4);
  std::vector<std::uint8_t> unit;
  for (std::uint32_t w : {request->GetSize(), 1u, 0u, 0u, 0u, 0u}) put32(unit, w);
  const std::vector<std::uint8_t> body = frame(request);
  unit.insert(unit.end(), body.begin(), body.end());
  request->Release();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_of(pipe);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  // The child makes only system calls. Its effective user (what the server
  // sees) is another one; its file-system user stays root, so that it can
  // reach the socket in the private folder.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setresuid(0, 65534, 0) != 0) ::_exit(10);
    ::setfsuid(0);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0 || ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
    pollfd p{s, POLLIN, 0};
    char accepted = 0;
    if (::poll(&p, 1, 10000) != 1 || ::read(s, &accepted, 1) != 1) ::_exit(12);
    if (::write(s, unit.data(), unit.size()) != static_cast<ssize_t>(unit.size())) ::_exit(13);
    // The answer is a close request or the end of the stream, never a reply.
    std::uint8_t answer[24];
    std::size_t have = 0;
    while (have < sizeof answer) {
      if (::poll(&p, 1, 10000) != 1) ::_exit(14);
      const ssize_t n = ::read(s, answer + have, sizeof answer - have);
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    if (have == sizeof answer && (answer[4] != 0 || answer[8] != 1)) ::_exit(15);
    ::close(s);
    ::_exit(0);
  }
  int status = -1;
  for (int i = 0; i < 3000 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!WIFEXITED(status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(factory->requests(), 0u);

  Connection* own = client_of(m, pipe, nullptr);
  ASSERT_EQ(own->Connect(), 0);
  EXPECT_NE(round_trip(own, 6u), ~0u);
  EXPECT_EQ(factory->requests(), 1u);
  own->Disconnect();
  own->Release();
  m->RemoveListener(listener);
  m->Release();
}

// Many clients at once, each with its own instance and thread; once they
// have closed, their instances' threads are gone.
TEST(NamedPipeDriver, ManyClientsAtOnceAndTheirThreadsEnd) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<EchoFactory> factory;
  m->RegisterService(3, factory.get());
  const std::u16string pipe = unique_pipe(u"many");
  Listener* listener = listen_on(m, pipe);
  ASSERT_NE(listener, nullptr);
  // Threads of earlier work that are still ending are let go first.
  int before = thread_count();
  for (int same = 0; same < 5;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const int now = thread_count();
    same = now == before ? same + 1 : 0;
    before = now;
  }

  constexpr int kClients = 20;
  constexpr std::uint32_t kMessages = 100;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      Connection* client = client_of(m, pipe, c % 2 == 0 ? u"64" : nullptr);
      if (client->Connect() == 0) {
        for (std::uint32_t i = 0; i < kMessages; ++i)
          if (round_trip(client, c * 1000u + i) == 2 * (c * 1000u + i)) ++answered;
        client->Disconnect();
      }
      client->Release();
    });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(answered.load(), kClients * static_cast<int>(kMessages));
  EXPECT_TRUE(eventually([&] { return thread_count() == before; })) << thread_count() << " threads, " << before
                                                                   << " before";
  m->RemoveListener(listener);
  m->Release();
}

// A raw server end answers the client's first frame with a header of word
// 1 = 2 whose body is a well-formed data unit: nothing of it is delivered,
// the client reports the header's words and its connection is broken at
// once; the server sees the pipe closed.
TEST(NamedPipeDriver, AMisframedHeaderEndsTheClientsStreamWithItsWords) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<WatchFactory> factory;
  m->RegisterService(3, factory.get());
  const std::u16string pipe = unique_pipe(u"misclient");
  const auto [file, size] = request_file("np-misclient-");
  std::string output;
  int status = -2;
  std::thread server([&, file = file] {
    status = run_python({KV_NP_PEER_SCRIPT, "--serve-misframed", socket_of(pipe), file}, std::chrono::seconds(10),
                        &output);
  });
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(socket_of(pipe)); })) << "the server end listens";

  Connection* client = client_of(m, pipe, nullptr);
  ASSERT_EQ(client->Connect(), 0) << kvp::text::to_utf8(client->GetErrorText());
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(round_trip(client, 5), ~0u) << "no reply: the connection broke";
  WatchService* watch = factory->service(0);
  ASSERT_NE(watch, nullptr);
  EXPECT_TRUE(eventually([&] { return watch->Lost(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
  EXPECT_NE(watch->LostText().find(misframed_report(size)), std::u16string::npos)
      << kvp::text::to_utf8(watch->LostText());
  EXPECT_EQ(watch->delivered.load(), 0) << "the frame inside the misframed unit is not delivered";
  Message* late = nullptr;
  client->CreateMessage(&late);
  late->InitRequest(3, 0);
  late->addULong(6);
  EXPECT_LT(client->SendMessage(late, false), 0) << "nothing is sent any more";
  late->Release();
  server.join();
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "eof\n") << "the client closed the pipe without a close request";
  std::remove(file.c_str());
  client->Release();
  m->Release();
}

// The raw client sends the same to a listener: its instance ends with the
// report and closes the pipe; the listener goes on serving other clients.
TEST(NamedPipeDriver, AMisframedHeaderEndsAServerInstanceAndTheListenerServesOn) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<WatchFactory> factory;
  m->RegisterService(3, factory.get());
  const std::u16string pipe = unique_pipe(u"misserver");
  Listener* listener = listen_on(m, pipe);
  ASSERT_NE(listener, nullptr);
  const auto [file, size] = request_file("np-misserver-");
  std::string output;
  EXPECT_EQ(run_python({KV_NP_PEER_SCRIPT, "--misframed", socket_of(pipe), file}, std::chrono::seconds(10), &output), 0)
      << output;
  EXPECT_EQ(output, "eof\n") << "the instance closed the pipe: no reply, no close request";
  WatchService* watch = factory->service(0);
  ASSERT_NE(watch, nullptr);
  EXPECT_TRUE(eventually([&] { return watch->Lost(); }));
  EXPECT_NE(watch->LostText().find(misframed_report(size)), std::u16string::npos)
      << kvp::text::to_utf8(watch->LostText());
  EXPECT_EQ(watch->delivered.load(), 0);

  Connection* own = client_of(m, pipe, nullptr);
  ASSERT_EQ(own->Connect(), 0);
  EXPECT_EQ(round_trip(own, 6u), 12u);
  own->Disconnect();
  own->Release();
  std::remove(file.c_str());
  m->RemoveListener(listener);
  m->Release();
}
