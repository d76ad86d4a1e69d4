// References from their texts, requests to a loopback server with results,
// user and system exceptions, narrowing by asking the object.
#include "platform/orb/orb.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kvp::orb;

namespace {

// Takes over the text block: copies it up to its terminator and frees it, so a call such as
// object_to_string can be passed straight in. A null text gives an empty string.
std::string take(char* text) {
  std::string s = text != nullptr ? text : "";
  memory_free(text, 1);
  return s;
}

TEST(Orb, ReferencesComeFromLocationsAndStringifiedReferences) {
  std::int32_t ex = -1;
  ObjectRef* listed = string_to_object(&ex, nullptr, "iiop://hostA:2000/key1;iiop://127.0.0.1:9/k2");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(ex, 0);
  // Both locations have a key, and the reference reports that of the first.
  EXPECT_EQ(object_ref_key(listed), "key1");
  // A stringified reference reads back as the same reference.
  ObjectRef* typed = make_object_ref("IDL:Bank/Teller:1.0", "10.1.2.3", 4711, "obj\0key", 7);
  const std::string ior = take(object_to_string(&ex, nullptr, typed));
  ASSERT_TRUE(ior.starts_with("IOR:")) << ior;
  ObjectRef* back = string_to_object(&ex, nullptr, ior.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(object_ref_type_id(back), "IDL:Bank/Teller:1.0");
  // The key holds a zero byte, so its length travels with it: 3 + 1 + 3 = 7. Building the expected
  // string without the 7 would stop at "obj" and miss a key cut short.
  EXPECT_EQ(object_ref_key(back), std::string("obj\0key", 7));
  // Writing the reference again must give the same digits, which also covers the host and port
  // that have no accessor to check them by.
  EXPECT_EQ(take(object_to_string(&ex, nullptr, back)), ior);
  // The process's SSL service provider is written as its name and read back as it.
  ObjectRef* provider = string_to_object(&ex, nullptr, "SSLServiceProvider");
  ASSERT_NE(provider, nullptr);
  const std::string named = take(object_to_string(&ex, nullptr, provider));
  EXPECT_EQ(named, "SSLServiceProvider");
  ObjectRef* again = string_to_object(&ex, nullptr, named.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(object_ref_type_id(again), SSL_PROVIDER_ID);
  for (ObjectRef* r : {listed, typed, back, provider, again}) delete_object_ref(r);

  // Among these are a missing scheme, a missing port, a port above 65535, half an octet, digits
  // that are not hex, and an encapsulation that ends before the length of its id.
  for (const char* bad : {"", "host:2000", "iiop://host", "iiop://host:99999", "IOR:0", "IOR:zz", "IOR:00000000"}) {
    // Reset each round, so that the code left by the previous text cannot satisfy the check.
    ex = 0;
    EXPECT_EQ(string_to_object(&ex, nullptr, bad), nullptr) << bad;
    EXPECT_EQ(ex, INV_OBJREF) << bad;
  }
}

TEST(Orb, RequestsReachTheServerAndReplyWithResultsOrExceptions) {
  Server server(
      [](const std::string& key, const std::string& op, Stream* s) {
        // CDR data carries no type marks, so each branch must read the arguments in the order and
        // with the types the client wrote them.
        if (op == "add") {
          std::int32_t a = 0, b = 0;
          s->readLong(&a);
          s->readLong(&b);
          s->writeLong(a + b);
        } else if (op == "echo") {
          char* text = nullptr;
          std::uint32_t n = 0;
          double d = 0;
          std::int16_t i = 0;
          s->readShort(&i);
          s->readString(&text, &n);
          s->readDouble(&d);
          // The results go back in another order than the arguments came (text, double, short), so
          // the padding before the double differs between request and reply.
          s->writeString(text, n);
          s->writeDouble(d * 2);
          s->writeShort(static_cast<std::int16_t>(-i));
          // The block that readString handed out belongs to the handler; writeString did not take
          // it over.
          memory_free(text, 1);
        } else if (op == "fail") {
          // This must come before the values: it marks what follows as an exception, whose id is
          // written first and its members after it.
          s->beginUserException();
          // 22 counts the bytes of the id without its terminator.
          s->writeString("IDL:Bank/Overdrawn:1.0", 22);
          s->writeLong(42);
        } else {
          // A code above 1 turns the reply into a system exception; the client below reads 5 back
          // as BAD_OPERATION.
          s->setErrorCode(5);
        }
        (void)key;
      },
      [](const std::string& key, const std::string& id) { return key == "teller" && id == "IDL:Bank/Teller:1.0"; });
  ASSERT_TRUE(server.start());
  // The reference names the general Object id on purpose: narrowing it to Teller below then has to
  // ask the server, whose type lookup knows the key "teller".
  ObjectRef* target = server.reference("IDL:omg.org/CORBA/Object:1.0", "teller");

  std::int32_t ex = 0;
  Stream* s = new_stream(&ex, target, 0, "add");
  s->writeLong(40);
  s->writeLong(2);
  // The return value and the error code are separate: the "fail" request below is sent the same
  // way, and its exception shows in errorCode.
  ASSERT_EQ(s->invoke(), 0);
  std::int32_t sum = 0;
  EXPECT_EQ(s->errorCode(), 0);
  EXPECT_EQ(s->readLong(&sum), 0);
  EXPECT_EQ(sum, 42);
  // Nothing more is there.
  EXPECT_EQ(s->readLong(&sum), -1);
  // The failed read replaces the stream's error code, so the outcome of the request has to be
  // checked before reading past the end.
  EXPECT_EQ(s->errorCode(), MARSHAL);
  s->Release();

  s = new_stream(&ex, target, 0, "echo");
  s->writeShort(7);
  // Lengths count bytes, not characters: the accented letter takes two in UTF-8, so five
  // characters make 6.
  s->writeString("h\xC3\xA9llo", 6);
  s->writeDouble(1.25);
  s->invoke();
  char* text = nullptr;
  std::uint32_t n = 0;
  double d = 0;
  std::int16_t i = 0;
  EXPECT_EQ(s->readString(&text, &n), 0);
  EXPECT_EQ(std::string(text, n), "h\xC3\xA9llo");
  memory_free(text, 1);
  EXPECT_EQ(s->readDouble(&d), 0);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(s->readShort(&i), 0);
  EXPECT_EQ(i, -7);
  s->Release();

  // A user exception: its id and members follow.
  s = new_stream(&ex, target, 0, "fail");
  s->invoke();
  EXPECT_EQ(s->errorCode(), USER_EXCEPTION);
  s->readString(&text, &n);
  // The comparison needs the terminator that readString leaves after the text.
  EXPECT_STREQ(text, "IDL:Bank/Overdrawn:1.0");
  memory_free(text, 1);
  std::int32_t member = 0;
  s->readLong(&member);
  EXPECT_EQ(member, 42);
  s->Release();

  // A system exception: its code, and its id as the next string.
  s = new_stream(&ex, target, 0, "nothing");
  s->invoke();
  EXPECT_EQ(s->errorCode(), 5);
  s->readString(&text, &n);
  EXPECT_STREQ(text, "IDL:omg.org/CORBA/BAD_OPERATION:1.0");
  memory_free(text, 1);
  s->Release();

  // Narrowing asks the object.
  ObjectRef* teller = object_ref_narrow(&ex, target, "IDL:Bank/Teller:1.0");
  ASSERT_NE(teller, nullptr);
  EXPECT_STREQ(object_ref_type_id(teller), "IDL:Bank/Teller:1.0");
  EXPECT_EQ(object_ref_narrow(&ex, target, "IDL:Bank/Other:1.0"), nullptr);
  // Null with no exception means the object answered that it is not of this id. The same call
  // after the server has stopped gives null with COMM_FAILURE, so callers must look at both.
  EXPECT_EQ(ex, 0);

  server.stop();
  // An object that cannot be reached fails as COMM_FAILURE.
  s = new_stream(&ex, target, 0, "add");
  s->invoke();
  EXPECT_EQ(s->errorCode(), COMM_FAILURE);
  // No server sent this exception, yet the client's stream offers its id as the next string, so
  // callers read both kinds alike.
  s->readString(&text, &n);
  EXPECT_STREQ(text, "IDL:omg.org/CORBA/COMM_FAILURE:1.0");
  memory_free(text, 1);
  s->Release();
  EXPECT_EQ(object_ref_narrow(&ex, target, "IDL:Bank/Other:1.0"), nullptr);
  EXPECT_EQ(ex, COMM_FAILURE);
  delete_object_ref(teller);
  delete_object_ref(target);
}

// A component inside a server names that server "iiop://0:0": only the
// server the process made its own answers it, and only while it listens.
TEST(Orb, TheLocationOfHostAndPortZeroReachesTheProcesssOwnServer) {
  Server server(
      [](const std::string& key, const std::string& op, Stream* s) {
        // The length is the key, the slash and the operation: "manager/ping" is 7 + 1 + 4 = 12.
        s->writeString((key + "/" + op).c_str(), static_cast<std::uint32_t>(key.size() + op.size() + 1));
      },
      [](const std::string&, const std::string&) { return false; });
  const auto ask = [](const char* location) {
    std::int32_t ex = 0;
    ObjectRef* target = string_to_object(&ex, nullptr, location);
    if (target == nullptr) return std::string("no reference");
    Stream* s = new_stream(&ex, target, 0, "ping");
    // Stays the answer when invoke fails, when the reply is an exception or when no text can be
    // read; a location that gives no reference at all is told apart above.
    std::string answer = "failed";
    if (s->invoke() == 0 && s->errorCode() == 0) {
      char* text = nullptr;
      std::uint32_t n = 0;
      if (s->readString(&text, &n) == 0) answer = take(text);
    }
    s->Release();
    delete_object_ref(target);
    return answer;
  };
  EXPECT_FALSE(server.becomeOwnServer()) << "not listening";
  EXPECT_EQ(ask("iiop://0:0"), "failed");
  ASSERT_TRUE(server.start());
  EXPECT_EQ(ask("iiop://0:0"), "failed") << "a listening server is not the process's own until it says so";
  ASSERT_TRUE(server.becomeOwnServer());
  // A location without a key reaches the server with an empty one, so the answer starts at the
  // slash.
  EXPECT_EQ(ask("iiop://0:0"), "/ping");
  EXPECT_EQ(ask("iiop://0:0/manager"), "manager/ping");
  EXPECT_EQ(ask("iiop://0.0.0.1:0"), "failed") << "only host 0 with port 0";
  server.stop();
  EXPECT_EQ(ask("iiop://0:0"), "failed");
}

// The sockets this process holds open.
int open_sockets() {
  int count = 0;
  // Looks at the descriptors below 4096; readlink answers -1 for those that are not open, which
  // are skipped.
  for (int fd = 0; fd < 4096; ++fd) {
    char link[64] = {};
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminator, so the text is built from the count it returns.
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, static_cast<std::size_t>(n)).starts_with("socket:")) ++count;
  }
  return count;
}

// Every request opens a connection of its own, which the client closes
// after the reply; the server closes its end then too, and a client that
// is still connected when the server stops is let go.
TEST(Orb, TheServerClosesAClientsConnectionWhenTheClientIsDone) {
  Server server([](const std::string&, const std::string&, Stream* s) { s->writeLong(7); },
                [](const std::string&, const std::string&) { return true; });
  ASSERT_TRUE(server.start());
  // Taken after start, so it includes the listener. The later counts build on it: two more with
  // one client connected, one fewer once the server has stopped.
  const int listening = open_sockets();
  std::int32_t ex = 0;
  ObjectRef* target = string_to_object(&ex, nullptr, server.location("k").c_str());
  ASSERT_NE(target, nullptr);
  // Twenty rounds make a socket left open at either end show up in the count.
  for (int i = 0; i < 20; ++i) {
    Stream* s = new_stream(&ex, target, 0, "ping");
    ASSERT_EQ(s->invoke(), 0);
    EXPECT_EQ(s->errorCode(), 0);
    s->Release();
  }
  delete_object_ref(target);
  // The server's ends close as its threads see the clients go.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The server's threads may close their ends after the client's Release has returned, so the
  // count is polled. The deadline turns a leak into a failed check instead of an endless wait.
  while (open_sockets() > listening && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(open_sockets(), listening);

  // A client that stays connected: stopping ends its wait.
  const int idle = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const auto accepted = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // connect can return before the server has accepted, while the connection is still queued in the
  // kernel. Waiting for the second descriptor makes sure that stop meets an accepted connection.
  while (open_sockets() < listening + 2 && std::chrono::steady_clock::now() < accepted)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(open_sockets(), listening + 2) << "the client's end and the server's";
  server.stop();
  ::close(idle);
  // There is no polling here: stop must have closed the listener and the server's end by the time
  // it returns.
  EXPECT_EQ(open_sockets(), listening - 1) << "the listener and the connection are closed";
}

TEST(Orb, SystemExceptionNamesAndCodes) {
  EXPECT_STREQ(system_exception_name(1), "USER_EXCEPTION");
  EXPECT_STREQ(system_exception_name(18), "MARSHAL");
  EXPECT_STREQ(system_exception_name(30), "UNKNOWN");
  EXPECT_EQ(system_exception_name(31), nullptr);
  EXPECT_EQ(system_exception_code("IDL:omg.org/CORBA/TRANSIENT:1.0"), 29);
  EXPECT_EQ(system_exception_code("NO_PERMISSION"), 23);
  // An id that is no CORBA system exception gives UNKNOWN (30), not 0, so it cannot be taken for
  // success.
  EXPECT_EQ(system_exception_code("IDL:Other/Thing:1.0"), UNKNOWN);
}

}  // namespace

namespace {

TEST(Orb, AnAsynchronousRequestIsAnsweredOnAThreadOfTheOrb) {
  // Guards release and answered, which the test, the server's handler and the ORB's thread share.
  std::mutex lock;
  std::condition_variable changed;
  bool release = false;
  Server server(
      [&](const std::string&, const std::string&, Stream* s) {
        std::int32_t a = 0;
        s->readLong(&a);
        // The server answers only once the caller is back from sending.
        std::unique_lock<std::mutex> hold(lock);
        // If invokeAsync waited for the reply, release would never be set and the test would hang
        // here. The wait gives up the lock, so the test can take it to set the flag.
        changed.wait(hold, [&] { return release; });
        s->writeLong(a * 3);
      },
      nullptr);
  ASSERT_TRUE(server.start());
  ObjectRef* target = server.reference("IDL:Calc:1.0", "calc");
  Stream* s = new_stream_async(nullptr, target, 0, "triple", 77);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->sequence(), 77u);
  s->writeLong(14);
  std::thread::id answeredOn;
  Stream* answered = nullptr;
  // The callback writes to locals of the test, so the test must not leave their scope before it
  // has run. It sets answered under the lock and then notifies, so the waiting side cannot miss
  // the change.
  ASSERT_EQ(s->invokeAsync([&](Stream* reply) {
    const std::lock_guard<std::mutex> hold(lock);
    answeredOn = std::this_thread::get_id();
    answered = reply;
    changed.notify_all();
  }), 0);
  {
    std::unique_lock<std::mutex> hold(lock);
    // Certain, not a matter of timing: release is still false and the lock is held, so the handler
    // cannot have answered.
    EXPECT_EQ(answered, nullptr) << "the request is not waited for";
    release = true;
    changed.notify_all();
    // The handler and the test wait on the same condition variable for different things, which is
    // why the changes are announced with notify_all.
    changed.wait(hold, [&] { return answered != nullptr; });
  }
  // The callback gets the caller's own stream, not a new one; the caller still reads the results
  // from it and releases it.
  EXPECT_EQ(answered, s);
  EXPECT_NE(answeredOn, std::this_thread::get_id());
  std::int32_t result = 0;
  EXPECT_EQ(s->errorCode(), 0);
  ASSERT_EQ(s->readLong(&result), 0);
  EXPECT_EQ(result, 42);
  EXPECT_NE(s->invokeAsync(nullptr), 0) << "a stream is sent once";
  s->Release();

  // An object that cannot be reached answers COMM_FAILURE the same way.
  ObjectRef* gone = make_object_ref("IDL:Calc:1.0", "127.0.0.1", 9, "calc", 4);
  // The test counts on nothing listening on port 9 of the loopback address.
  Stream* lost = new_stream_async(nullptr, gone, 0, "triple", 78);
  std::int32_t code = -1;
  bool done = false;
  lost->invokeAsync([&](Stream* reply) {
    const std::lock_guard<std::mutex> hold(lock);
    code = reply->errorCode();
    done = true;
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return done; });
  }
  EXPECT_EQ(code, COMM_FAILURE);
  lost->Release();
  delete_object_ref(gone);
  delete_object_ref(target);
  server.stop();
}

}  // namespace

namespace {

// GIOP messages as a peer writes them, big-endian, aligned from the
// message's start.
struct Message {
  // Padding is counted from the start of this vector: a GIOP message includes its 12 header bytes,
  // while an encapsulation needs a Message of its own.
  std::vector<std::uint8_t> bytes;
  void align(std::size_t n) {
    while (bytes.size() % n != 0) bytes.push_back(0);
  }
  void u8(std::uint8_t v) { bytes.push_back(v); }
  void u16(std::uint16_t v) {
    // Padding goes in before the value, up to a multiple of its size: after 17 bytes a short gets
    // one zero byte and starts at 18.
    align(2);
    for (int i = 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u32(std::uint32_t v) {
    align(4);
    for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void text(const std::string& t) {
    // A CDR string counts its terminator: "echo" is written as 5, the four letters and a zero.
    // octets writes the bare count and bytes, so "calc" is written as 4.
    u32(static_cast<std::uint32_t>(t.size() + 1));
    bytes.insert(bytes.end(), t.begin(), t.end());
    bytes.push_back(0);
  }
  void octets(const std::string& t) {
    u32(static_cast<std::uint32_t>(t.size()));
    bytes.insert(bytes.end(), t.begin(), t.end());
  }
  // The header of a message of that type and flags, its size set later.
  static Message header(std::uint8_t minor, std::uint8_t flags, std::uint8_t type) {
    Message m;
    // Bytes 8 to 11 stay zero until finished fills in the size.
    m.bytes = {'G', 'I', 'O', 'P', 1, minor, flags, type, 0, 0, 0, 0};
    return m;
  }
  std::vector<std::uint8_t> finished() const {
    std::vector<std::uint8_t> b = bytes;
    // GIOP's size leaves out the 12 header bytes, so the message must have come from header; with
    // fewer bytes the subtraction would wrap. The size goes into a copy, and the message itself
    // stays as it was.
    const auto size = static_cast<std::uint32_t>(b.size() - 12);
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<std::uint8_t>(size >> (8 * (3 - i)));
    return b;
  }
};

TEST(Orb, TheServerJoinsFragmentsAndAnswersLocateRequestsInTheRequestsVersion) {
  Server server(
      [](const std::string& key, const std::string& op, Stream* s) {
        char* text = nullptr;
        std::uint32_t n = 0;
        s->readString(&text, &n);
        const std::string answer = key + " " + op + " " + std::string(text != nullptr ? text : "?", n);
        memory_free(text, 1);
        s->writeString(answer.data(), static_cast<std::uint32_t>(answer.size()));
      },
      nullptr);
  ASSERT_TRUE(server.start());
  const int c = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  auto send = [&](const std::vector<std::uint8_t>& b) {
    // ASSERT returns from the function it stands in and needs it to return void, so it ends this
    // lambda but not the test. receive returns a value and therefore uses EXPECT.
    ASSERT_EQ(::send(c, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
  };
  auto receive = [&] {
    std::vector<std::uint8_t> b(12);
    // The header is read first because it tells how much follows. MSG_WAITALL makes recv wait for
    // the full count, as TCP may deliver a message in pieces.
    EXPECT_EQ(::recv(c, b.data(), 12, MSG_WAITALL), 12);
    const std::uint32_t size = (b[8] << 24) | (b[9] << 16) | (b[10] << 8) | b[11];
    b.resize(12 + size);
    if (size > 0) { EXPECT_EQ(::recv(c, b.data() + 12, size, MSG_WAITALL), static_cast<ssize_t>(size)); }
    return b;
  };

  // A 1.2 locate request: answered, in 1.2, that the object is here.
  Message locate = Message::header(2, 0, 3);
  locate.u32(5);
  // In GIOP 1.2 the target starts with a short that tells its form; 0 means that an object key
  // follows.
  locate.u16(0);
  locate.octets("calc");
  send(locate.finished());
  Message here = Message::header(2, 0, 4);
  // The answer repeats the request's id, 5, followed by the status 1 for an object that is here.
  here.u32(5);
  here.u32(1);
  EXPECT_EQ(receive(), here.finished());

  // A 1.2 request in two fragments (the first ends 8-aligned), with a
  // service context the server passes over.
  Message request = Message::header(2, 2, 0);
  request.u32(9);
  // The response flags 3 ask for a reply; three reserved octets follow them.
  request.u8(3);
  for (int i = 0; i < 3; ++i) request.u8(0);
  request.u16(0);
  request.octets("calc");
  request.text("echo");
  request.u32(1);
  request.u32(0x4B560001);
  request.octets("ctx");
  // A GIOP 1.2 body starts at a multiple of 8: the header ends at byte 59, so five zero bytes
  // bring it to 64.
  request.align(8);
  request.text("fragmented text");
  std::vector<std::uint8_t> whole = request.finished();
  // The cut falls right after the count of service contexts, so the server has to join the
  // fragments before it can finish reading the request's header.
  const std::size_t cut = 48;
  std::vector<std::uint8_t> first(whole.begin(), whole.begin() + cut);
  // The first fragment needs its own size, 48 - 12 = 36. With the 72 of the whole message the
  // server would take the next fragment's bytes as part of this one.
  const std::uint32_t firstSize = cut - 12;
  for (int i = 0; i < 4; ++i) first[8 + i] = static_cast<std::uint8_t>(firstSize >> (8 * (3 - i)));
  Message rest = Message::header(2, 0, 7);
  // A 1.2 fragment repeats the request's id after its header. These four bytes are not part of the
  // request and must be left out when the pieces are joined.
  rest.u32(9);
  rest.bytes.insert(rest.bytes.end(), whole.begin() + cut, whole.end());
  send(first);
  send(rest.finished());
  Message reply = Message::header(2, 0, 1);
  reply.u32(9);
  reply.u32(0);
  // The reply's header ends at byte 24, already a multiple of 8, so its body follows without
  // padding.
  reply.u32(0);
  reply.text("calc echo fragmented text");
  EXPECT_EQ(receive(), reply.finished());
  ::close(c);
  server.stop();
}

TEST(Orb, AReferenceKeepsTheVersionAndComponentsOfItsProfilesAndPassesOverOthers) {
  // An IOR with an IIOP 2.0 profile (not understood) and an IIOP 1.1 one
  // with a component.
  Message ior;
  // An encapsulation starts with its byte order, 0 for big-endian; this octet counts for the
  // alignment of what follows.
  ior.u8(0);
  ior.text("IDL:Calc:1.0");
  ior.u32(2);
  ior.u32(0);
  Message future;
  future.u8(0);
  future.u8(2);
  future.u8(0);
  future.text("elsewhere");
  // The profile is built in a Message of its own because an encapsulation's alignment starts
  // afresh at its first byte.
  ior.octets(std::string(future.bytes.begin(), future.bytes.end()));
  Message profile;
  profile.u8(0);
  profile.u8(1);
  profile.u8(1);
  profile.text("127.0.0.1");
  profile.u16(4711);
  profile.octets("calc");
  profile.u32(1);
  profile.u32(0x4B560002);
  profile.octets("data");
  ior.u32(0);
  ior.octets(std::string(profile.bytes.begin(), profile.bytes.end()));
  static const char digits[] = "0123456789abcdef";
  std::string text = "IOR:";
  for (std::uint8_t b : ior.bytes) {
    // The high half of the byte goes first: 0x4B becomes "4b".
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  ObjectRef* read = string_to_object(nullptr, nullptr, text.c_str());
  ASSERT_NE(read, nullptr);
  // The key comes from the second profile in the text, the first one that could be read.
  EXPECT_EQ(object_ref_key(read), "calc");
  // On a stream it is written from its endpoints: the 1.1 profile with its
  // component, nothing of the profile it could not read.
  Stream* out = new_buffer_stream(nullptr, 0);
  ASSERT_EQ(out->writeObjectRef(read), 0);
  Message expected;
  // On a stream the reference has no byte-order octet in front: it starts with its id, and the
  // count of profiles has gone from 2 to 1.
  expected.text("IDL:Calc:1.0");
  expected.u32(1);
  expected.u32(0);
  expected.octets(std::string(profile.bytes.begin(), profile.bytes.end()));
  // The bytes can be compared directly because a buffer stream writes big-endian, as Message does.
  EXPECT_EQ(buffer_stream_bytes(out), expected.bytes);
  out->Release();
  delete_object_ref(read);
}

}  // namespace
