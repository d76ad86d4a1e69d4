// Hosted components called from an independent ORB across processes: the
// harness (kvvm loaded as the application server loads it) serves the
// components of component.kvdecl, and omniORB's client, over the stubs that
// omniidl made of component.idl, calls their methods and properties; a
// script's run-time error arrives as NRV::KVUserException, a missing
// property as the CORBA system exception of its status. A component's
// script reaches another component of the harness through its transaction
// service, over the connection made inside the server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <optional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/orb_check/peer_process.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fields of a component error ("text;number;line;group;class;routine;"),
// the text being whatever stands before the last six separators.
std::vector<std::string> error_fields(const std::string& info) {
  std::vector<std::string> fields;
  std::size_t end = info.size();
  if (end == 0 || info[end - 1] != ';') return fields;
  --end;
  for (int i = 0; i < 5; ++i) {
    const std::size_t at = info.rfind(';', end - 1);
    if (at == std::string::npos) return {};
    fields.insert(fields.begin(), info.substr(at + 1, end - at - 1));
    end = at;
  }
  fields.insert(fields.begin(), info.substr(0, end));
  return fields;
}

// The sockets the process holds open.
int open_sockets(pid_t pid) {
  int count = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
    std::error_code unread;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), unread);
    if (!unread && target.string().starts_with("socket:")) ++count;
  }
  return count;
}

class IndependentOrbClient : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(KV_COMPONENT_CLIENT).empty())
      GTEST_SKIP() << "omniORB's headers or omniidl were missing at configure time: install libomniorb4-dev and "
                      "omniidl (scripts/setup.sh) and configure again";
    folder_.emplace("kv_harness_");
  }
  const std::filesystem::path& folder() const { return folder_->path(); }
  std::optional<kvorbtest::ScratchFolder> folder_;
};

TEST_F(IndependentOrbClient, CallsTheHostedComponentInTheHarness) {
  const std::filesystem::path log = folder() / "server.log";
  kvorbtest::Served harness(KV_HARNESS, {KV_COMPONENT_LIBRARY, log.string()}, folder() / "component.ior");
  ASSERT_FALSE(harness.ior().empty()) << "the harness wrote no reference; its log:\n" << read_file(log);

  // The reference: an IIOP 1.2 profile whose code-set component names UTF-8.
  if (!std::string(KV_CATIOR).empty()) {
    const std::string decoded = kvorbtest::output_of(KV_CATIOR, {harness.ior()});
    EXPECT_NE(decoded.find("Type ID: \"IDL:Shop/Comp:1.0\""), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("IIOP 1.2 127.0.0.1 "), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("char native code set:       UTF-8"), std::string::npos) << decoded;
  }

  int status = -1;
  const std::vector<std::string> shown =
      lines_of(kvorbtest::output_of(KV_COMPONENT_CLIENT, {harness.ior()}, &status));
  EXPECT_EQ(status, 0);
  ASSERT_EQ(shown.size(), 7u) << ::testing::PrintToString(shown);
  // twice__LL names the routine by its signature; total (40 at first) took
  // the argument; the by-reference (inout) value comes back written.
  EXPECT_EQ(shown[0], "twice 42");
  EXPECT_EQ(shown[1], "total 61");
  EXPECT_EQ(shown[2], "bump 7");
  // The division by zero: the user exception's member is the component
  // error, its fields whole.
  const std::string prefix = "divide KVUserException ";
  ASSERT_EQ(shown[3].substr(0, prefix.size()), prefix) << shown[3];
  const std::vector<std::string> fields = error_fields(shown[3].substr(prefix.size()));
  ASSERT_EQ(fields.size(), 6u) << shown[3];
  EXPECT_EQ(fields[0].substr(0, 14), "Divide by zero") << shown[3];
  EXPECT_EQ(fields[1], "1") << "the run-time error's number: " << shown[3];
  // The place of the error: the running routine, its class and group, as
  // the server's session knows them without a window layer.
  EXPECT_NE(fields[0].find("in function divide of object n_comp"), std::string::npos) << shown[3];
  EXPECT_EQ(fields[3], "n_comp") << shown[3];
  EXPECT_EQ(fields[4], "n_comp") << shown[3];
  EXPECT_EQ(fields[5], "divide") << shown[3];
  // The class has no property "missing": status 5, BAD_OPERATION.
  EXPECT_EQ(shown[4], "missing BAD_OPERATION");
  // _set_total then _get_total; the instance goes on after the errors.
  EXPECT_EQ(shown[5], "set 5");
  EXPECT_EQ(shown[6], "twice 2");

  EXPECT_EQ(harness.End(), 0) << "the harness ends cleanly when it is asked to";
  // Both failed calls were logged and aborted the server's transaction.
  const std::string logged = read_file(log);
  EXPECT_NE(logged.find("Runtime Error in KV Component: Divide by zero"), std::string::npos) << logged;
  EXPECT_NE(logged.find("KV Runtime Error Occurs when try to invoke KV method divide in shop/comp.\nSetAbort\n"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("CORBA Runtime Error Occurs when try to invoke KV method _get_missing in shop/comp.\n"
                        "SetAbort\n"),
            std::string::npos)
      << logged;
}

// The clerk's script reaches the teller through the transaction service:
// createinstance(r, name) with r declared n_teller, and lookup(h[, name])
// with h declared tellerhome, each over a connection the harness's server
// opens to itself with the dispatcher's credentials. Each line: the
// service's answer, then the object's (the teller's balance after a deposit
// of 7; the tellers the home made) or whether the variable holds an object.
TEST_F(IndependentOrbClient, AComponentReachesAnotherThroughTheConnectionInsideTheServer) {
  struct Case {
    const char* what;
    std::vector<std::string> options;  // of the harness
    std::vector<std::string> shown;
    std::vector<std::string> logged;  // the harness's session manager
  } cases[] = {
      {"the dispatcher's credentials",
       {},
       {"hire 0 1507", "findhomenamed 0 1", "hire -1 false", "findhomenamed -1 false", "findhome 0 1"},
       // The variable alone: this component's package and the class name
       // without "home".
       {"createSession clerk", "lookup Bank/Teller", "createSession clerk", "lookup Bank/Teller",
        "createSession clerk", "lookup Bank/Vault unknown", "createSession clerk", "lookup Bank/Vault unknown",
        "createSession clerk", "lookup Bank/teller"}},
      {"credentials the server refuses",
       {"--password", "wrong"},
       {"hire -1 false", "findhomenamed -1 false", "hire -1 false", "findhomenamed -1 false", "findhome -1 false"},
       std::vector<std::string>(5, "createSession clerk refused")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path log = folder() / "clerk.log";
    std::filesystem::remove(log);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {KV_COMPONENT_LIBRARY, log.string()});
    kvorbtest::Served harness(KV_HARNESS, arguments, folder() / "clerk.ior");
    ASSERT_FALSE(harness.ior().empty()) << "the harness wrote no reference; its log:\n" << read_file(log);
    const std::vector<std::string> references = lines_of(read_file(folder() / "clerk.ior"));
    ASSERT_EQ(references.size(), 2u);
    const int listening = open_sockets(harness.pid());

    int status = -1;
    const std::vector<std::string> shown = lines_of(
        kvorbtest::output_of(KV_COMPONENT_CLIENT, {"--clerk", references[1], "Bank/Teller", "Bank/Vault"}, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(lines_of(read_file(log)), c.logged);
    // No connection stays open: the server's ends close once each client
    // (the connections inside the server, then omniORB's) is done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (open_sockets(harness.pid()) > listening && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(open_sockets(harness.pid()), listening);
    // Every object of the connections went with them: the harness ends
    // cleanly, with no report of memory left.
    EXPECT_EQ(harness.End(), 0);
  }
}

}  // namespace
