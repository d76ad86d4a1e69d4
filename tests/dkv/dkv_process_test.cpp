// The server and the client of the distributed-object protocol in processes
// of their own (dkv_host), over Winsock on 127.0.0.1: calls, a by-reference
// long and a server's failure cross, with every trace class on and the
// password in no trace file; a server killed with SIGKILL during a call
// leaves its client's error event the lost connection within 10 seconds
// and a normal end; the error event ignores, retries or substitutes; the
// server calls back objects of the client during the client's call, and a
// disconnect asked for during a call waits for its end; a raw
// Python server end reads the client's CREATE_SESSION field by field and
// answers as the 8-bit build, which the client refuses with E22. A server
// that runs a script application (server_app.kvdecl) grants each client its
// privilege in connectionbegin, which getserverinfo's listing follows,
// refuses one, runs connectionend at every end and sends its script's own
// error to the client. A child's sanitizer report fails the test that
// started it.
// Every process is started here and ended by its pid; every wait ends after
// 10 seconds.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/dkv/process_host.h"

namespace {

using namespace kvdkvtest;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_DKV_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_DKV_ADDRESS_SANITIZER 1
#endif

// This program started as a child with KV_DKV_OVERFLOWING_CHILD set reads
// a byte past a block of 8, and ends before any test runs.
const bool g_overflowingChild = [] {
  if (std::getenv("KV_DKV_OVERFLOWING_CHILD") == nullptr) return false;
  auto* block = static_cast<volatile char*>(std::malloc(8));
  const int past = block[8];
  std::free(const_cast<char*>(block));
  std::exit(past == 0x7F ? 3 : 0);
}();

constexpr const char* kPassword = "Pw-s3cret\u00e9";  // as the client's argument gives it

// The bytes of a text in UTF-16LE, as the trace files hold it.
std::string Utf16(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// Whether the file holds the password in UTF-8 or UTF-16LE.
bool HoldsPassword(const std::string& path) {
  const std::string text = Contents(path);
  return text.find("Pw-s3cret\xc3\xa9") != std::string::npos ||
         text.find(Utf16(u"Pw-s3cret\u00e9")) != std::string::npos;
}

// How often what occurs in text.
std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A server host with every trace class on, into server.log of a scratch
// folder of its own (the drive L: of both processes); port is empty when
// it did not listen.
struct TracedServer {
  TracedServer()
      : host((::setenv("KV_DKV_FOLDER", scratch.path().c_str(), 1),
              std::vector<std::string>{"server", "trace=All=1, Log=\"L:\\server.log\""})),
        port(PortOf(host)) {}
  Scratch scratch;
  Host host;
  std::string port;
};

TEST(ProtocolProcesses, CallsAByReferenceLongAndAServersFailureCrossBetweenProcesses) {
  Scratch scratch;
  const std::string serverLog = scratch.file("server.log"), clientLog = scratch.file("client.log");
  ::setenv("KV_DKV_FOLDER", scratch.path().c_str(), 1);
  Host server({"server", "trace=All=1, Log=\"L:\\server.log\""});
  ASSERT_TRUE(server.started());
  const std::string port = PortOf(server);
  ASSERT_FALSE(port.empty());
  Host client({"client", port, "__UserId=ada", std::string("__Password=") + kPassword,
               "trace=All=1, Log=\"L:\\client.log\"", "add", "incr", "boom", "add", "destroy", "disconnect"});
  ASSERT_TRUE(client.started());
  struct Expected {
    const char* line;  // the start of the line
  } expected[] = {{"connect ok"}, {"create ok"}, {"add 42"}, {"incr 7"},
                  {"boom failed 80042135 number 35 text Error calling external object function boom"}, {"add 42"}, {"destroy ok"}, {"disconnect ok"}, {"done"}};
  for (const Expected& e : expected) {
    const std::string line = client.Line();
    EXPECT_EQ(line.rfind(e.line, 0), 0u) << "expected " << e.line << ", got " << line;
  }
  EXPECT_EQ(client.Exit(), 0);
  // The server goes on until its input closes, then stops by itself.
  server.CloseInput();
  EXPECT_EQ(server.Line(), "stopped");
  EXPECT_EQ(server.Exit(), 0);
  // Every trace class wrote its lines, and none of them the password.
  for (const std::string& log : {serverLog, clientLog}) {
    EXPECT_NE(Contents(log).find(Utf16(u"ada")), std::string::npos) << log;
    EXPECT_FALSE(HoldsPassword(log)) << log;
  }
  // The client's own steps have their lines.
  for (const char16_t* line : {u"DKV01 Connection(", u"DKV02 Connection("})
    EXPECT_NE(Contents(clientLog).find(Utf16(line)), std::string::npos);
}

// A listing's third item, which the script filled in before the call: past
// the count, it keeps what it held.
void ExpectThirdItemKept(Host& client) {
  EXPECT_EQ(client.Line().rfind("record 3 location  userid  clientid kept ", 0), 0u) << "items past the count kept";
}

// A listing that found nothing: 0, and the array as it was.
void ExpectNothingListed(Host& client) {
  EXPECT_EQ(client.Line(), "info 0");
  EXPECT_EQ(client.Line(), "record 1 none");
  EXPECT_EQ(client.Line(), "record 2 none");
  ExpectThirdItemKept(client);
}

// getserverinfo in another process than the server's: a client of the
// ordinary privilege sees its own record only, with its computer's and its
// system user's names, the user id and connect string it connected with and
// the requests the server handled for it; items past the count keep what
// they held; after the disconnect nothing is listed. Another client
// connected at the same time is not listed.
TEST(ProtocolProcesses, GetServerInfoListsTheClientsOwnConnectionAsTheServerKeepsIt) {
  Scratch scratch;
  ::setenv("KV_DKV_FOLDER", scratch.path().c_str(), 1);
  Host server({"server"});
  ASSERT_TRUE(server.started());
  const std::string port = PortOf(server);
  ASSERT_FALSE(port.empty());
  Host other({"client", port, "__UserId=bob", "event=0", "hold", "info"});
  ASSERT_TRUE(other.started());
  EXPECT_EQ(other.Line(), "connect ok");
  EXPECT_EQ(other.Line(), "create ok");
  EXPECT_EQ(other.Line(), "holding");

  Host ada({"client", port, "__UserId=ada", "__ConnectString=cs=1", "event=0", "add", "info", "add", "info",
            "disconnect", "info"});
  ASSERT_TRUE(ada.started());
  EXPECT_EQ(ada.Line(), "connect ok");
  EXPECT_EQ(ada.Line(), "create ok");
  EXPECT_EQ(ada.Line(), "add 42");
  char computer[256] = {};
  ::gethostname(computer, sizeof computer - 1);
  const std::string user = ::getpwuid(::getuid())->pw_name;
  std::vector<int> calls;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ada.Line(), "info 1");
    const std::string mine = ada.Line();
    const std::string fields =
        "record 1 location " + std::string(computer) + " userid " + user + " clientid Connection:";
    EXPECT_EQ(mine.rfind(fields, 0), 0u) << mine;
    EXPECT_NE(mine.find(" connectuserid ada connectstring cs=1 callcount "), std::string::npos) << mine;
    EXPECT_NE(mine.find(" busy 0 timesinorder 1"), std::string::npos) << mine;
    const auto at = mine.find("callcount ");
    calls.push_back(at == std::string::npos ? -1 : std::atoi(mine.c_str() + at + 10));
    EXPECT_EQ(ada.Line(), "record 2 none") << "nothing past the count";
    ExpectThirdItemKept(ada);
    if (round == 0) {
      EXPECT_EQ(ada.Line(), "add 42");
    }
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_GT(calls[0], 0);
  EXPECT_EQ(calls[1], calls[0] + 2) << "an add and the first listing were handled between";
  // Not connected: nothing is listed and the array stays as it was.
  EXPECT_EQ(ada.Line(), "disconnect ok");
  ExpectNothingListed(ada);
  EXPECT_EQ(ada.Line(), "done");
  EXPECT_EQ(ada.Exit(), 0);

  // The other client sees its own connection, not ada's, which has gone.
  ASSERT_TRUE(other.Send("go"));
  EXPECT_EQ(other.Line(), "held");
  EXPECT_EQ(other.Line(), "info 1");
  const std::string its = other.Line();
  EXPECT_NE(its.find(" connectuserid bob connectstring  "), std::string::npos) << its;
  EXPECT_EQ(other.Line(), "record 2 none");
  other.Line();
  EXPECT_EQ(other.Line(), "done");
  EXPECT_EQ(other.Exit(), 0);
  server.CloseInput();
  EXPECT_EQ(server.Line(), "stopped");
  EXPECT_EQ(server.Exit(), 0);
}

// A server that runs the script application of server_app.kvdecl as a host
// of the runtime, in a scratch folder of its own; the lines that its
// connectionend writes to the server's output are counted apart.
struct ScriptServer {
  ScriptServer()
      : host((::setenv("KV_DKV_FOLDER", scratch.path().c_str(), 1), std::vector<std::string>{"appserver", KV_DKV_SERVER_APP})),
        port(PortOf(host)) {}
  // The server's next line other than connectionend's.
  std::string Line() {
    for (;;) {
      if (!pending.empty()) {
        std::string line = pending.front();
        pending.erase(pending.begin());
        return line;
      }
      std::string line = host.Line();
      if (line != "connectionend") return line;
      ++ends;
    }
  }
  // Waits (10 s at most) for that many runs of connectionend: whether they came.
  bool EndsReach(std::size_t n) {
    for (const auto end = Clock::now() + kWait; ends < n && Clock::now() < end;) {
      const std::string line = host.Line(end - Clock::now());
      if (line == "<none>") break;
      if (line == "connectionend") {
        ++ends;
      } else {
        pending.push_back(line);
      }
    }
    return ends >= n;
  }
  // The server's open sessions, from its figures.
  int Sessions() {
    if (!host.Send("")) return -1;
    const std::string line = Line();
    return line.rfind("stats sessions ", 0) == 0 ? std::atoi(line.c_str() + 15) : -1;
  }
  void Stop() {
    host.CloseInput();
    EXPECT_EQ(Line(), "stopped");
    EXPECT_EQ(host.Exit(), 0);
  }
  Scratch scratch;
  Host host;
  std::string port;
  std::size_t ends = 0;  // connectionend's lines read so far
  std::vector<std::string> pending;
};

// Every session of the server is a session of its script application:
// connectionbegin grants ada the administrator's privilege, so her
// getserverinfo lists her own connection first and then the other client's;
// the other client, of the ordinary privilege, sees its own only. A
// connection of the application server's driver, and one no longer
// connected, list nothing and leave the array as it was.
TEST(ScriptServerProcesses, AnAdministratorsGetServerInfoListsEveryConnectionAndAnOrdinaryClientItsOwn) {
  ScriptServer server;
  ASSERT_FALSE(server.port.empty());
  Host bob({"client", server.port, "__UserId=bob", "event=0", "hold", "info"});
  for (const char* line : {"connect ok", "create ok", "holding"}) EXPECT_EQ(bob.Line(), line);

  Host ada({"client", server.port, "__UserId=ada", "__ConnectString=cs=1", "event=0", "add", "info", "add", "info",
            "zephinfo", "disconnect", "info"});
  for (const char* line : {"connect ok", "create ok", "add 42"}) EXPECT_EQ(ada.Line(), line);
  char computer[256] = {};
  ::gethostname(computer, sizeof computer - 1);
  const std::string user = ::getpwuid(::getuid())->pw_name;
  const std::string fields = "location " + std::string(computer) + " userid " + user + " clientid Connection:";
  std::vector<int> calls;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(ada.Line(), "info 2");
    const std::string mine = ada.Line();
    EXPECT_EQ(mine.rfind("record 1 " + fields, 0), 0u) << mine;
    EXPECT_NE(mine.find(" connectuserid ada connectstring cs=1 callcount "), std::string::npos) << mine;
    EXPECT_NE(mine.find(" busy 0 timesinorder 1"), std::string::npos) << mine;
    const auto at = mine.find("callcount ");
    calls.push_back(at == std::string::npos ? -1 : std::atoi(mine.c_str() + at + 10));
    const std::string his = ada.Line();
    EXPECT_EQ(his.rfind("record 2 " + fields, 0), 0u) << his;
    EXPECT_NE(his.find(" connectuserid bob connectstring  callcount "), std::string::npos) << his;
    EXPECT_NE(his.find(" busy 0 timesinorder 1"), std::string::npos) << his;
    ExpectThirdItemKept(ada);
    if (round == 0) {
      EXPECT_EQ(ada.Line(), "add 42");
    }
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_GT(calls[0], 0);
  EXPECT_EQ(calls[1], calls[0] + 2) << "an add and the first listing were handled between";
  // The application server's driver, then no connection: nothing listed.
  for (const char* step : {"zephinfo", "info after the disconnect"}) {
    SCOPED_TRACE(step);
    if (std::string(step) != "zephinfo") {
      EXPECT_EQ(ada.Line(), "disconnect ok");
    }
    ExpectNothingListed(ada);
  }
  EXPECT_EQ(ada.Line(), "done");
  EXPECT_EQ(ada.Exit(), 0);

  ASSERT_TRUE(bob.Send("go"));
  EXPECT_EQ(bob.Line(), "held");
  EXPECT_EQ(bob.Line(), "info 1");
  const std::string its = bob.Line();
  EXPECT_NE(its.find(" connectuserid bob connectstring  "), std::string::npos) << its;
  EXPECT_EQ(bob.Line(), "record 2 none") << "ada is not listed to an ordinary client";
  bob.Line();
  EXPECT_EQ(bob.Line(), "done");
  EXPECT_EQ(bob.Exit(), 0);
  server.Stop();
}

// connectionbegin refuses mallory: her client reports E20 and the server's
// session count is back at once, without a run of connectionend, which
// runs once for each client that disconnects and once for a client killed
// with SIGKILL.
TEST(ScriptServerProcesses, ARefusedClientLeavesNoSessionAndConnectionEndRunsOncePerEnd) {
  ScriptServer server;
  ASSERT_FALSE(server.port.empty());
  {
    Host mallory({"client", server.port, "__UserId=mallory", "add"});
    const std::string refused = mallory.Line();
    EXPECT_EQ(refused.rfind("connect failed", 0), 0u) << refused;
    EXPECT_NE(refused.find("E20 The connection request has been refused by the server. (user name 'mallory')"),
              std::string::npos)
        << refused;
    EXPECT_EQ(mallory.Line(), "add no object");
    EXPECT_EQ(mallory.Line(), "done");
    EXPECT_EQ(mallory.Exit(), 0);
  }
  EXPECT_EQ(server.Sessions(), 0) << "the refused client's session ended with its refusal";
  EXPECT_EQ(server.ends, 0u);

  {
    Host bob({"client", server.port, "__UserId=bob", "add", "disconnect"});
    for (const char* line : {"connect ok", "create ok", "add 42", "disconnect ok", "done"}) EXPECT_EQ(bob.Line(), line);
    EXPECT_EQ(bob.Exit(), 0);
  }
  EXPECT_TRUE(server.EndsReach(1));
  {
    Host killed({"client", server.port, "__UserId=carol", "add", "hold"});
    for (const char* line : {"connect ok", "create ok", "add 42", "holding"}) EXPECT_EQ(killed.Line(), line);
    EXPECT_EQ(server.Sessions(), 1);
    killed.Kill();
    EXPECT_EQ(killed.Exit(), 128 + SIGKILL);
  }
  EXPECT_TRUE(server.EndsReach(2)) << "connectionend ran for the killed client within 10 s";
  ::usleep(200000);
  EXPECT_EQ(server.Sessions(), 0);
  EXPECT_EQ(server.ends, 2u) << "once for each end";
  server.Stop();
}

// A server script throws an error of its own (4711, "The vault is shut").
// From a routine that a client calls, the call fails with that number and
// text, raised in the client's session, and the connection goes on. From
// connectionbegin, the client is refused with that error, which its error
// event receives with two null texts, a null number, the action 0 and a
// null value to give back; the server shows no box and serves on.
TEST(ScriptServerProcesses, AServerScriptsOwnErrorReachesTheClientWithItsNumberAndText) {
  ScriptServer server;
  ASSERT_FALSE(server.port.empty());
  {
    Host client({"client", server.port, "__UserId=bob", "vault", "add", "vault", "disconnect"});
    for (const char* line : {"connect ok", "create ok", "vault failed 80042135 number 4711 text The vault is shut",
                             "add 42", "vault failed 80042135 number 4711 text The vault is shut", "disconnect ok",
                             "done"})
      EXPECT_EQ(client.Line(), line);
    EXPECT_EQ(client.Exit(), 0);
  }
  {
    Host eve({"client", server.port, "__UserId=eve", "event=0", "said", "add"});
    const std::string refused = eve.Line();
    EXPECT_EQ(refused, "connect failed 80042135 number 4711 text The vault is shut");
    EXPECT_EQ(eve.Line(), "event 1 number 4711");
    EXPECT_EQ(eve.Line(), "said text The vault is shut nulls 15 action 0");
    EXPECT_EQ(eve.Line(), "add no object");
    EXPECT_EQ(eve.Line(), "done");
    EXPECT_EQ(eve.Exit(), 0);
  }
  EXPECT_EQ(server.Sessions(), 0) << "the failed connectionbegin ended its session";
  EXPECT_TRUE(server.EndsReach(1));
  EXPECT_EQ(server.ends, 1u) << "bob's disconnect only";
  server.Stop();
}

TEST(ProtocolProcesses, AServerKilledDuringACallLeavesItsClientTheLostConnectionAndANormalEnd) {
  Scratch scratch;  // what the killed server leaves goes with it
  ::setenv("KV_DKV_FOLDER", scratch.path().c_str(), 1);
  Host server({"server"});
  ASSERT_TRUE(server.started());
  const std::string port = PortOf(server);
  ASSERT_FALSE(port.empty());
  // The connection object's error event ignores what it hears.
  Host client({"client", port, "event=1", "add", "hang", "pump", "add"});
  ASSERT_TRUE(client.started());
  EXPECT_EQ(client.Line(), "connect ok");
  EXPECT_EQ(client.Line(), "create ok");
  EXPECT_EQ(client.Line(), "add 42");
  // The hanging call is on its way: the server goes without a word.
  ::usleep(200000);
  server.Kill();
  const auto killed = Clock::now();
  const std::string hang = client.Line();
  EXPECT_EQ(hang, "hang failed 80042008 number 55 text The request caused an abnormal termination. "
                  "The connection has been closed.");
  // Back in its loop, the client's session hears that the connection was
  // lost: the connection ends and the error event gets 20587.
  EXPECT_EQ(client.Line(), "pump disconnected");
  EXPECT_EQ(client.Line(), "event 1 number 87");
  EXPECT_LT(Clock::now() - killed, kWait);
  EXPECT_EQ(client.Line(), "add no object") << "the remote object went with the connection";
  EXPECT_EQ(client.Line(), "done");
  EXPECT_EQ(client.Exit(), 0);
}

// The error event of the client's connection object decides what a failed
// request becomes: a creation of a class the server does not have.
TEST(ProtocolProcesses, TheErrorEventIgnoresRetriesOrSubstitutesAFailedRequest) {
  struct Case {
    const char* action;       // exceptionaction
    const char* result;       // the step's line
    const char* event;        // what the event saw: its runs and the error's number
    std::size_t attempts;     // creations the server was asked for
  } cases[] = {
      {"1", "nosuch handled", "event 1 number 50", 1},
      // The same message goes out again until the event stops retrying
      // (its third run lets the failure stand and raises it).
      {"2", "nosuch failed 80042135 number 50 text Distributed Service Error: E10 Could not find class 'nosuch'.",
       "event 3 number 50", 3},
      // No value to substitute for a request: handled without a result.
      {"3", "nosuch handled", "event 1 number 50", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    TracedServer traced;
    Host& server = traced.host;
    ASSERT_FALSE(traced.port.empty());
    Host client({"client", traced.port, std::string("event=") + c.action, "nosuch", "said", "add", "disconnect"});
    ASSERT_TRUE(client.started());
    EXPECT_EQ(client.Line(), "connect ok");
    EXPECT_EQ(client.Line(), "create ok");
    const std::string result = client.Line();
    EXPECT_EQ(result.rfind(c.result, 0), 0u) << result;
    EXPECT_EQ(client.Line(), c.event);
    // The event's other arguments: the error's text, two null texts and a
    // null number, and a null value to give back.
    const std::string said = client.Line();
    EXPECT_EQ(said.rfind("said text Distributed Service Error: E10 Could not find class 'nosuch'.", 0), 0u) << said;
    EXPECT_TRUE(said.ends_with(" nulls 15 action 0")) << said;
    EXPECT_EQ(client.Line(), "add 42") << "the connection goes on";
    EXPECT_EQ(client.Line(), "disconnect ok");
    EXPECT_EQ(client.Line(), "done");
    EXPECT_EQ(client.Exit(), 0);
    server.CloseInput();
    EXPECT_EQ(server.Line(), "stopped");
    EXPECT_EQ(server.Exit(), 0);
    const std::string log = Contents(traced.scratch.file("server.log"));
    EXPECT_EQ(Occurrences(log, Utf16(u"Create Object : className(nosuch), instanceId(00000000). ...")), c.attempts);
  }
}

// The client passes an object of its own session to the server, whose
// routine calls it back while the client's call waits: the client's
// session runs the call in its wait and answers it over the same
// connection; handed back, the object arrives as itself. A disconnect that the object's event asks for during the
// call runs once the call has returned with its value.
TEST(ProtocolProcesses, TheServerCallsBackAnObjectOfItsClientWhileTheClientsCallWaits) {
  TracedServer traced;
  Host& server = traced.host;
  ASSERT_FALSE(traced.port.empty());
  Host client({"client", traced.port, "trace=All=1, Log=\"L:\\client.log\"", "back", "add", "back", "home", "quit", "add"});
  ASSERT_TRUE(client.started());
  for (const char* line : {"connect ok", "create ok",
                           // twice(20) on the client, plus one on the server
                           "back 41 then connected 1", "add 42", "back 41 then connected 1",
                           // handed back by the server, the object is the client's own again
                           "home itself",
                           // the event's value plus one: the call's reply was taken before the disconnect ran
                           "quit 6 asked 0 connected 1 then connected 0", "add no object", "done"})
    EXPECT_EQ(client.Line(), line);
  EXPECT_EQ(client.Exit(), 0);
  server.CloseInput();
  EXPECT_EQ(server.Line(), "stopped");
  EXPECT_EQ(server.Exit(), 0) << "the server let go of the client's objects cleanly";
  // The client's session ran the calls that came back over its connection.
  const std::string clientLog = Contents(traced.scratch.file("client.log"));
  for (const char16_t* call : {u"twice(), numArgs(1) SYNCHRONOUS", u"+quit(), numArgs(0) SYNCHRONOUS"})
    EXPECT_NE(clientLog.find(Utf16(call)), std::string::npos);
  // Each object the client passed is let go by the server once its call ended.
  EXPECT_EQ(Occurrences(Contents(traced.scratch.file("server.log")), Utf16(u"Release Object")), 4u);
}

// The connection object's error event asks for the disconnect through its
// built-in: after a failed request that no call surrounds it runs inside
// the event; when the request failed inside an event that the server's
// call back runs during the client's own call, it waits for that call to
// return with its value.
TEST(ProtocolProcesses, ADisconnectTheErrorEventAsksForRunsWhenTheCallUnderWayReturns) {
  struct Case {
    const char* step;
    const char* line;  // the step's line
  } cases[] = {
      {"errnow", "errnow 00042134 asked 0 then connected 0"},
      // The event's built-in answers the connection's error code: the
      // failed creation's, since the disconnect has not run yet.
      {"errquit", "errquit 6 nosuch 00042134 asked 50 connected 1 then connected 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Scratch scratch;
    ::setenv("KV_DKV_FOLDER", scratch.path().c_str(), 1);
    Host server({"server"});
    ASSERT_TRUE(server.started());
    const std::string port = PortOf(server);
    ASSERT_FALSE(port.empty());
    Host client({"client", port, "event=1", c.step, "add"});
    ASSERT_TRUE(client.started());
    for (const char* line : {"connect ok", "create ok", c.line, "event 1 number 50", "add no object", "done"})
      EXPECT_EQ(client.Line(), line);
    EXPECT_EQ(client.Exit(), 0);
    server.CloseInput();
    EXPECT_EQ(server.Line(), "stopped");
    EXPECT_EQ(server.Exit(), 0);
  }
}

TEST(ProtocolProcesses, ARawPeerReadsCreateSessionFieldByFieldAndAnEightBitReplyIsRefusedWithE22) {
  Scratch scratch;
  const std::string clientLog = scratch.file("client.log");
  ::setenv("KV_DKV_FOLDER", scratch.path().c_str(), 1);
  Host peer({KV_SESSION_PEER, "ada", kPassword}, "python3");
  ASSERT_TRUE(peer.started());
  const std::string port = PortOf(peer);
  ASSERT_FALSE(port.empty());
  Host client({"client", port, "__UserId=ada", std::string("__Password=") + kPassword, "__ConnectString=db",
               "trace=All=1, Log=\"L:\\client.log\"", "add"});
  ASSERT_TRUE(client.started());
  const std::string connect = client.Line();
  EXPECT_EQ(connect.rfind("connect failed", 0), 0u) << connect;
  EXPECT_NE(connect.find("E22 A distributed connection cannot be made between ANSI and UNICODE versions"),
            std::string::npos)
      << connect;
  EXPECT_EQ(client.Line(), "add no object");
  EXPECT_EQ(client.Line(), "done");
  EXPECT_EQ(client.Exit(), 0);
  std::string line;
  while ((line = peer.Line()) != "<none>") EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
  EXPECT_EQ(peer.Exit(), 0);
  EXPECT_FALSE(HoldsPassword(clientLog));
}

// The child's report fails the test, with the report, though the test
// itself checks nothing of the child.
TEST(ProtocolProcesses, AChildsSanitizerReportFailsTheTestThatStartedIt) {
#if !defined(KV_DKV_ADDRESS_SANITIZER)
  GTEST_SKIP() << "a build without AddressSanitizer writes no report";
#else
  ::setenv("KV_DKV_OVERFLOWING_CHILD", "1", 1);
  EXPECT_NONFATAL_FAILURE(
      {
        Host child({}, "/proc/self/exe");
        child.Exit();
      },
      "heap-buffer-overflow");
  ::unsetenv("KV_DKV_OVERFLOWING_CHILD");
  // A child that reports nothing fails nothing.
  Host quiet({"-c", "exit 0"}, "/bin/sh");
  EXPECT_EQ(quiet.Exit(), 0);
#endif
}

}  // namespace
