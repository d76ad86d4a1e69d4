// References from their texts, requests to a loopback server with results,
// user and system exceptions, narrowing by asking the object.
#include "platform/orb/orb.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

using namespace kvp::orb;

namespace {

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
  EXPECT_EQ(object_ref_key(listed), "key1");
  // A stringified reference reads back as the same reference.
  ObjectRef* typed = make_object_ref("IDL:Bank/Teller:1.0", "10.1.2.3", 4711, "obj\0key", 7);
  const std::string ior = take(object_to_string(&ex, nullptr, typed));
  ASSERT_TRUE(ior.starts_with("IOR:")) << ior;
  ObjectRef* back = string_to_object(&ex, nullptr, ior.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(object_ref_type_id(back), "IDL:Bank/Teller:1.0");
  EXPECT_EQ(object_ref_key(back), std::string("obj\0key", 7));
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

  for (const char* bad : {"", "host:2000", "iiop://host", "iiop://host:99999", "IOR:0", "IOR:zz", "IOR:00000000"}) {
    ex = 0;
    EXPECT_EQ(string_to_object(&ex, nullptr, bad), nullptr) << bad;
    EXPECT_EQ(ex, INV_OBJREF) << bad;
  }
}

TEST(Orb, RequestsReachTheServerAndReplyWithResultsOrExceptions) {
  Server server(
      [](const std::string& key, const std::string& op, Stream* s) {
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
          s->writeString(text, n);
          s->writeDouble(d * 2);
          s->writeShort(static_cast<std::int16_t>(-i));
          memory_free(text, 1);
        } else if (op == "fail") {
          s->beginUserException();
          s->writeString("IDL:Bank/Overdrawn:1.0", 22);
          s->writeLong(42);
        } else {
          s->setErrorCode(5);
        }
        (void)key;
      },
      [](const std::string& key, const std::string& id) { return key == "teller" && id == "IDL:Bank/Teller:1.0"; });
  ASSERT_TRUE(server.start());
  ObjectRef* target = server.reference("IDL:omg.org/CORBA/Object:1.0", "teller");

  std::int32_t ex = 0;
  Stream* s = new_stream(&ex, target, 0, "add");
  s->writeLong(40);
  s->writeLong(2);
  ASSERT_EQ(s->invoke(), 0);
  std::int32_t sum = 0;
  EXPECT_EQ(s->errorCode(), 0);
  EXPECT_EQ(s->readLong(&sum), 0);
  EXPECT_EQ(sum, 42);
  // Nothing more is there.
  EXPECT_EQ(s->readLong(&sum), -1);
  EXPECT_EQ(s->errorCode(), MARSHAL);
  s->Release();

  s = new_stream(&ex, target, 0, "echo");
  s->writeShort(7);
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
  EXPECT_EQ(ex, 0);

  server.stop();
  // An object that cannot be reached fails as COMM_FAILURE.
  s = new_stream(&ex, target, 0, "add");
  s->invoke();
  EXPECT_EQ(s->errorCode(), COMM_FAILURE);
  s->readString(&text, &n);
  EXPECT_STREQ(text, "IDL:omg.org/CORBA/COMM_FAILURE:1.0");
  memory_free(text, 1);
  s->Release();
  EXPECT_EQ(object_ref_narrow(&ex, target, "IDL:Bank/Other:1.0"), nullptr);
  EXPECT_EQ(ex, COMM_FAILURE);
  delete_object_ref(teller);
  delete_object_ref(target);
}

TEST(Orb, SystemExceptionNamesAndCodes) {
  EXPECT_STREQ(system_exception_name(1), "USER_EXCEPTION");
  EXPECT_STREQ(system_exception_name(18), "MARSHAL");
  EXPECT_STREQ(system_exception_name(30), "UNKNOWN");
  EXPECT_EQ(system_exception_name(31), nullptr);
  EXPECT_EQ(system_exception_code("IDL:omg.org/CORBA/TRANSIENT:1.0"), 29);
  EXPECT_EQ(system_exception_code("NO_PERMISSION"), 23);
  EXPECT_EQ(system_exception_code("IDL:Other/Thing:1.0"), UNKNOWN);
}

}  // namespace

namespace {

TEST(Orb, AnAsynchronousRequestIsAnsweredOnAThreadOfTheOrb) {
  std::mutex lock;
  std::condition_variable changed;
  bool release = false;
  Server server(
      [&](const std::string&, const std::string&, Stream* s) {
        std::int32_t a = 0;
        s->readLong(&a);
        // The server answers only once the caller is back from sending.
        std::unique_lock<std::mutex> hold(lock);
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
  ASSERT_EQ(s->invokeAsync([&](Stream* reply) {
    const std::lock_guard<std::mutex> hold(lock);
    answeredOn = std::this_thread::get_id();
    answered = reply;
    changed.notify_all();
  }), 0);
  {
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_EQ(answered, nullptr) << "the request is not waited for";
    release = true;
    changed.notify_all();
    changed.wait(hold, [&] { return answered != nullptr; });
  }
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
