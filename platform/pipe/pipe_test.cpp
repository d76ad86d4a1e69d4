/*
 * Runs the named pipe calls against real pipes inside one process. Each streaming test makes a
 * server end, parks a thread in connect_named_pipe, opens the client end by name and joins that
 * thread before any data moves. The order matters because an open succeeds only while a server
 * waits in connect. The remaining tests cover a close that ends a waiting connect, and names that
 * are refused. Failures are checked through the last error, which is read straight after the call
 * that set it.
 */
#include "platform/pipe/pipe.h"

#include <gtest/gtest.h>

#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/file/file.h"
#include "platform/kernel/errors.h"

namespace {

using namespace kvp::pipe;

// The process id goes into the name so that two runs of the tests at the same time do not meet on
// one pipe.
std::u16string unique_name(const char16_t* stem) {
  std::u16string n = u"\\\\.\\PIPE\\kvtest-";
  n += stem;
  for (char c : std::to_string(::getpid())) n += static_cast<char16_t>(c);
  return n;
}

TEST(NamedPipe, ClientTakesTheWaitingInstanceAndBothEndsStream) {
  const std::u16string name = unique_name(u"stream");
  EXPECT_EQ(open_named_pipe(name), INVALID_PIPE);
  EXPECT_EQ(kvp::file::last_error(), kvp::ERROR_FILE_NOT_FOUND);

  const HPIPE server = create_named_pipe(name, 200);
  ASSERT_NE(server, INVALID_PIPE);
  // An existing instance is enough for the wait to succeed, although the open below still finds it
  // busy.
  EXPECT_TRUE(wait_named_pipe(name, 0));
  // Nobody waits in connect yet: the open times out as busy.
  EXPECT_EQ(open_named_pipe(name), INVALID_PIPE);
  EXPECT_EQ(kvp::file::last_error(), ERROR_PIPE_BUSY);

  std::thread waiter([&] { EXPECT_TRUE(connect_named_pipe(server)); });
  // Names compare without case.
  std::u16string upper = name;
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  // The waiter thread may not have reached connect yet, so the open is tried again until it gets
  // the instance.
  HPIPE client = INVALID_PIPE;
  while (client == INVALID_PIPE) client = open_named_pipe(upper);
  waiter.join();
  EXPECT_TRUE(impersonate_named_pipe_client(server));

  std::uint32_t n = 0;
  ASSERT_TRUE(write_pipe(client, "hello", 5, &n));
  EXPECT_EQ(n, 5u);
  char got[8] = {};
  std::uint32_t total = 0;
  // A stream read may return fewer bytes than asked for, so the parts are added up until all five
  // are there.
  while (total < 5) {
    ASSERT_TRUE(read_pipe(server, got + total, 5 - total, &n));
    total += n;
  }
  EXPECT_EQ(std::string(got, 5), "hello");

  // Closing one end breaks the other's reads and writes.
  EXPECT_TRUE(close_pipe(client));
  EXPECT_FALSE(read_pipe(server, got, 1, &n));
  EXPECT_EQ(kvp::file::last_error(), ERROR_BROKEN_PIPE);
  EXPECT_TRUE(close_pipe(server));
  EXPECT_FALSE(wait_named_pipe(name, 0));
}

// Pieces written together reach the peer as one stream in their order, also
// when the stream takes them in parts (more than its buffer holds, some
// empty, more than one system call's batch).
TEST(NamedPipe, PiecesWrittenTogetherArriveInTheirOrder) {
  const std::u16string name = unique_name(u"pieces");
  const HPIPE server = create_named_pipe(name, 200);
  ASSERT_NE(server, INVALID_PIPE);
  std::thread waiter([&] { EXPECT_TRUE(connect_named_pipe(server)); });
  HPIPE client = INVALID_PIPE;
  while (client == INVALID_PIPE) client = open_named_pipe(name);
  waiter.join();

  std::string bytes;
  std::vector<PipePiece> pieces;
  std::vector<std::size_t> starts;
  for (std::uint32_t i = 0; i < 300; ++i) {
    // Every seventh piece from index 3 is empty. The others get scattered sizes below 3000 from
    // unsigned wrap-around: piece 1 has 2761 bytes and piece 2 has 226.
    const std::uint32_t size = i % 7 == 3 ? 0 : (i * 2654435761u) % 3000;
    starts.push_back(bytes.size());
    for (std::uint32_t k = 0; k < size; ++k) bytes += static_cast<char>('a' + (i + k) % 26);
    pieces.push_back({nullptr, size});
  }
  // The pointers are filled in only now, because bytes may have moved in memory each time it grew.
  for (std::size_t i = 0; i < pieces.size(); ++i) pieces[i].data = bytes.data() + starts[i];

  std::string got(bytes.size(), '\0');
  // The reader must run beside the write: the pieces exceed the stream's buffer, so a write with
  // nobody reading would not finish.
  std::thread reader([&] {
    std::uint32_t total = 0, n = 0;
    while (total < got.size()) {
      ASSERT_TRUE(read_pipe(server, got.data() + total, 1000, &n));
      total += n;
    }
  });
  std::uint32_t written = 0;
  EXPECT_TRUE(write_pipe_pieces(client, pieces.data(), static_cast<std::uint32_t>(pieces.size()), &written));
  reader.join();
  EXPECT_EQ(written, bytes.size());
  EXPECT_TRUE(got == bytes);

  // To a peer that has gone, nothing is written.
  EXPECT_TRUE(close_pipe(server));
  EXPECT_FALSE(write_pipe_pieces(client, pieces.data(), static_cast<std::uint32_t>(pieces.size()), &written));
  EXPECT_EQ(kvp::file::last_error(), ERROR_BROKEN_PIPE);
  EXPECT_TRUE(close_pipe(client));
}

TEST(NamedPipe, ClosingAHandleEndsTheCallsWaitingOnIt) {
  const std::u16string name = unique_name(u"abort");
  const HPIPE server = create_named_pipe(name, 200);
  ASSERT_NE(server, INVALID_PIPE);
  std::thread waiter([&] {
    EXPECT_FALSE(connect_named_pipe(server));
    // Aborted inside the call, or refused when the close came first.
    const std::uint32_t e = kvp::file::last_error();
    EXPECT_TRUE(e == ERROR_OPERATION_ABORTED || e == kvp::ERROR_INVALID_HANDLE) << e;
  });
  // Gives the waiter time to get into connect. The test does not depend on it, since both possible
  // errors are accepted.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(close_pipe(server));
  waiter.join();
  EXPECT_FALSE(close_pipe(server));
  EXPECT_EQ(kvp::file::last_error(), kvp::ERROR_INVALID_HANDLE);
}

TEST(NamedPipe, RefusesNamesThatAreNotLocalPipes) {
  struct Case {
    const char16_t* name;
    std::uint32_t error;
  } cases[] = {
      {u"pipe", kvp::ERROR_INVALID_NAME},
      {u"\\\\.\\FILE\\x", kvp::ERROR_INVALID_NAME},
      {u"\\\\.\\PIPE\\", kvp::ERROR_INVALID_NAME},
      {u"\\\\otherhost\\PIPE\\x", kvp::ERROR_BAD_NETPATH},
  };
  // The cases are a name without the pipe prefix, another device, a prefix with nothing after it,
  // and another host, which has an error of its own.
  for (const Case& c : cases) {
    EXPECT_EQ(create_named_pipe(c.name, 0), INVALID_PIPE);
    EXPECT_EQ(kvp::file::last_error(), c.error);
  }
}

}  // namespace
