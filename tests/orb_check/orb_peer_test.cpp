// The platform ORB against omniORB in another process, both ways, over the
// stubs and skeletons that omniidl made of peer.idl: omniORB's client calls
// the ORB's loopback server through IIOP 1.0, 1.1 and 1.2 profiles (each
// spoken in its own GIOP version, texts as UTF-8 where the profile says
// so), and the ORB's client calls omniORB's server through the reference
// omniORB wrote.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/orb/orb.h"
#include "platform/orb/orb_testing.h"
#include "tests/orb_check/peer_process.h"

namespace {

namespace orb = kvp::orb;
using orb::testing::read_text;
using orb::testing::write_text;

std::string take(char* text) {
  std::string s = text != nullptr ? text : "";
  orb::memory_free(text, 1);
  return s;
}

std::vector<std::uint8_t> unhex(const std::string& ior) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 4; i + 1 < ior.size(); i += 2) bytes.push_back(std::stoi(ior.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "IOR:";
  for (std::uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

class OmniOrbPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(KV_ORB_PEER).empty())
      GTEST_SKIP() << "omniORB's headers or omniidl were missing at configure time: install libomniorb4-dev and "
                      "omniidl (scripts/setup.sh) and configure again";
    folder_.emplace("kv_orb_peer_");
  }
  const std::filesystem::path& folder() const { return folder_->path(); }
  std::optional<kvorbtest::ScratchFolder> folder_;
};

// The Echo of peer.idl served by the platform ORB; it keeps the texts it was sent.
struct EchoServer {
  std::mutex lock;
  std::vector<std::string> texts;
  std::int32_t total = 0;
  orb::Server server{[this](const std::string&, const std::string& op, orb::Stream* s) { Answer(op, s); },
                     [](const std::string& key, const std::string& id) {
                       return key == "echo" && id == "IDL:Peer/Echo:1.0";
                     }};

  void Answer(const std::string& op, orb::Stream* s) {
    const std::lock_guard<std::mutex> hold(lock);
    if (op == "_get_total") {
      s->writeLong(total);
      return;
    }
    if (op != "say") {
      s->setErrorCode(orb::BAD_PARAM);
      return;
    }
    const std::string text = read_text(s);
    std::int32_t count = 0;
    s->readLong(&count);
    texts.push_back(text);
    if (text == "refuse") {
      s->beginUserException();
      write_text(s, "IDL:Peer/Refused:1.0");
      write_text(s, "no");
      s->writeLong(7);
    } else if (text == "fail") {
      s->setErrorCode(5);  // BAD_OPERATION
    } else {
      total += count + 1;
      write_text(s, text + "!");
      s->writeLong(count + 1);
    }
  }
};

// The reference with its first profile's IIOP minor version changed (the
// profile's body holds the version after its byte-order octet and major).
std::string with_profile_minor(const std::string& ior, std::uint8_t minor) {
  std::vector<std::uint8_t> bytes = unhex(ior);
  const std::vector<std::uint8_t> start{0, 1, 2, 0, 0, 0, 0, 10};  // 1.2 and the length of "127.0.0.1"
  for (std::size_t i = 0; i + start.size() <= bytes.size(); ++i) {
    if (std::equal(start.begin(), start.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i))) {
      bytes[i + 2] = minor;
      return hex(bytes);
    }
  }
  return ior;
}

TEST_F(OmniOrbPeer, OmniOrbsClientCallsTheLoopbackServerInEachGiopVersion) {
  EchoServer echo;
  ASSERT_TRUE(echo.server.start());
  orb::ObjectRef* current = echo.server.reference("IDL:Peer/Echo:1.0", "echo");
  const std::string ior12 = take(orb::object_to_string(nullptr, nullptr, current));
  orb::delete_object_ref(current);
  orb::ObjectRef* old = orb::make_object_ref("IDL:Peer/Echo:1.0", "127.0.0.1", echo.server.port(), "echo", 4);
  const std::string ior10 = take(orb::object_to_string(nullptr, nullptr, old));
  orb::delete_object_ref(old);
  const std::string ior11 = with_profile_minor(ior12, 1);
  ASSERT_NE(ior11, ior12);

  struct Case {
    const char* profile;
    const std::string* ior;
    const char* text;
    const char* shown;  // what omniORB's client prints
    const char* received;  // the text as the server read it
  };
  const Case cases[] = {
      {"1.2", &ior12, "h\xC3\xA9llo", "say h\xC3\xA9llo! 42\ntotal 42\n", "h\xC3\xA9llo"},
      {"1.1", &ior11, "gr\xC3\xBC\xC3\x9F", "say gr\xC3\xBC\xC3\x9F! 42\ntotal 84\n", "gr\xC3\xBC\xC3\x9F"},
      {"1.0", &ior10, "plain", "say plain! 42\ntotal 126\n", "plain"},
      {"1.2", &ior12, "refuse", "Refused no 7\n", "refuse"},
      {"1.1", &ior11, "refuse", "Refused no 7\n", "refuse"},
      {"1.2", &ior12, "fail", "system BAD_OPERATION\n", "fail"},
      {"1.0", &ior10, "fail", "system BAD_OPERATION\n", "fail"},
  };
  for (const Case& c : cases) {
    int status = -1;
    const std::string out = kvorbtest::output_of(KV_ORB_PEER, {"call", *c.ior, c.text, "41"}, &status);
    EXPECT_EQ(out, c.shown) << "profile " << c.profile << ", " << c.text;
    EXPECT_EQ(status, 0) << c.profile;
    const std::lock_guard<std::mutex> hold(echo.lock);
    ASSERT_FALSE(echo.texts.empty()) << c.profile;
    EXPECT_EQ(echo.texts.back(), c.received) << "profile " << c.profile;
  }
  echo.server.stop();
}

TEST_F(OmniOrbPeer, TheClientCallsOmniOrbsServerInTheVersionOfItsProfile) {
  kvorbtest::Served peer(KV_ORB_PEER, {"serve"}, folder() / "echo.ior");
  ASSERT_FALSE(peer.ior().empty()) << "omniORB's server wrote no reference";
  orb::ObjectRef* echo = orb::string_to_object(nullptr, nullptr, peer.ior().c_str());
  ASSERT_NE(echo, nullptr) << peer.ior();
  // omniORB's profile (IIOP 1.2, with components) is written back as it came.
  EXPECT_EQ(take(orb::object_to_string(nullptr, nullptr, echo)), peer.ior());
  EXPECT_EQ(orb::object_ref_isa(nullptr, echo, "IDL:Peer/Echo:1.0"), 1);

  // say's result and count, its user exception's id and members, or its
  // system exception's code and id.
  struct Case {
    const char* text;
    std::int32_t code;  // the stream's error code
    std::vector<std::string> texts;
    std::int32_t number;  // the long after the texts, -1 for none
  };
  const Case cases[] = {
      {"h\xC3\xA9llo", 0, {"h\xC3\xA9llo!"}, 42},
      {"refuse", orb::USER_EXCEPTION, {"IDL:Peer/Refused:1.0", "no"}, 7},
      {"fail", 5, {"IDL:omg.org/CORBA/BAD_OPERATION:1.0"}, -1},
  };
  for (const Case& c : cases) {
    orb::Stream* s = orb::new_stream(nullptr, echo, 0, "say");
    write_text(s, c.text);
    s->writeLong(41);
    ASSERT_EQ(s->invoke(), 0);
    EXPECT_EQ(s->errorCode(), c.code) << c.text;
    for (const std::string& t : c.texts) EXPECT_EQ(read_text(s), t) << c.text;
    std::int32_t number = -1;
    if (c.number >= 0) { EXPECT_EQ(s->readLong(&number), 0) << c.text; }
    EXPECT_EQ(number, c.number) << c.text;
    s->Release();
  }

  orb::Stream* s = orb::new_stream(nullptr, echo, 0, "_get_total");
  s->invoke();
  std::int32_t total = 0;
  EXPECT_EQ(s->errorCode(), 0);
  EXPECT_EQ(s->readLong(&total), 0);
  EXPECT_EQ(total, 42);
  s->Release();
  orb::delete_object_ref(echo);
  EXPECT_NE(peer.End(), -1);
}

}  // namespace
