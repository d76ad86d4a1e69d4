#pragma once
// For the global functions' tests: the interpreter's fixture (a session, a
// fake object manager, recorded run-time errors), argument records of every
// type, and one call of a handler with its result slot.
#include <cstring>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "vm/interp/rt_testing.h"
#include "vm/interp/rtcall_testing.h"
#include "vm/values/otseams.h"

namespace fntest {

using Handler = std::int32_t (*)(ob_this*, std::uint32_t);

// The helpers over the interpreter's fixture (Base: InterpTest, or CallTest
// for a fake object manager).
template <typename Base = rttest::InterpTest>
class SysFuncTestOn : public Base {
 protected:
  // ---- Arguments ----
  OT_DATA_NODE str(const char16_t* text) { return this->owned_string(text); }
  static OT_DATA_NODE lng(std::int32_t v) { return {static_cast<std::uint32_t>(v), 0x1D00, OT_LONG}; }
  static OT_DATA_NODE ulng(std::uint32_t v) { return {v, 0x1D00, OT_ULONG}; }
  static OT_DATA_NODE i16(std::int32_t v) { return {static_cast<std::uint16_t>(v), 0x0500, OT_INTEGER}; }
  static OT_DATA_NODE u16(std::uint32_t v) { return {static_cast<std::uint16_t>(v), 0x0500, OT_UINT}; }
  static OT_DATA_NODE byte(std::uint8_t v) { return {v, 0x0500, OT_BYTE}; }
  static OT_DATA_NODE boolean(bool v) { return {v ? 1u : 0u, 0x0500, OT_BOOLEAN}; }
  static OT_DATA_NODE null(std::uint16_t type) {
    return {0, static_cast<std::uint16_t>(type == OT_LONG || type == OT_ULONG ? 0x1D01 : 0x0D01), type};
  }
  OT_DATA_NODE dbl(double v) { return this->owned_double(v); }
  OT_DATA_NODE ll(std::int64_t v) { return this->owned_longlong(v); }
  OT_DATA_NODE dec(const char16_t* text) { return this->owned_decimal(text); }
  OT_DATA_NODE blob(const std::string& bytes) {
    void* b = kvvm::ot::alloc_blob(this->s_, static_cast<std::uint32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(ot_blob_bytes(b), bytes.data(), bytes.size());
    return {ot_word(b), 0x0D00, OT_BLOB};
  }
  OT_DATA_NODE time_value(std::uint16_t type, const SHTime& t) {
    return {ot_word(kvvm::ot::dup_bytes(this->s_, &t, sizeof t)), 0x0D00, type};
  }

  // ---- Calls ----
  // Calls the handler with the arguments (and the receiver given); the
  // result slot stays in result_.
  std::int32_t call(Handler h, std::vector<OT_DATA_NODE> args, void* instance = nullptr) {
    args_ = std::move(args);
    groups_.assign(args_.size(), 0);
    ot_set_arglist(this->s_, args_.empty() ? nullptr : args_.data(), groups_.data());
    kvvm::ot::push_call_record(this->s_, instance);
    const std::int32_t answer = h(this->s_, static_cast<std::uint32_t>(args_.size()));
    result_ = *kvvm::ot::return_slot(this->s_);
    kvvm::ot::pop_call_record(this->s_);
    if (!ot_is_simple(result_.node.type) || ot_is_array(&result_.node)) return answer;
    // Inline results point into the slot: point them at the copy.
    if (result_.node.type == OT_DOUBLE || result_.node.type == OT_LONGLONG || result_.node.type == OT_DECIMAL)
      result_.node.value = ot_word(result_.room);
    return answer;
  }
  bool is_null() const { return ot_is_null(&result_.node); }
  std::uint16_t type() const { return result_.node.type; }
  std::u16string text() const {
    const auto* t = ot_ptr<const char16_t>(&result_.node);
    return is_null() || !t ? std::u16string(u"<null>") : std::u16string(t);
  }
  std::int32_t long_value() const { return static_cast<std::int32_t>(result_.node.value); }
  std::int16_t int_value() const { return static_cast<std::int16_t>(result_.node.value); }
  double double_value() const {
    double d;
    std::memcpy(&d, result_.room, 8);
    return d;
  }
  std::int64_t longlong_value() const {
    std::int64_t v;
    std::memcpy(&v, result_.room, 8);
    return v;
  }
  std::string blob_bytes() const {
    const void* b = ot_ptr<const void>(&result_.node);
    return b ? std::string(reinterpret_cast<const char*>(ot_blob_bytes(b)), ot_blob_size(b)) : std::string();
  }
  SHTime time_result() const {
    SHTime t{};
    std::memcpy(&t, ot_ptr<const void>(&result_.node), sizeof t);
    return t;
  }
  // A run-time error recorded by the fake interpreter, in order.
  const std::vector<std::int32_t>& errors() const { return this->rt_.errors; }

  OT_EXPR_SLOT result_{};
  std::vector<OT_DATA_NODE> args_;
  std::vector<std::uint16_t> groups_;
};
class SysFuncTest : public SysFuncTestOn<> {};

// A secured session: each refused handler answers as given (0 unless told)
// and leaves run-time error 20569 naming the function pending.
class SecuredTest : public rttest::CallTest {
 protected:
  void SetUp() override {
    CallTest::SetUp();
    s_->secureModeFlags = 0xFFFFFF9Fu;
  }
  void TearDown() override {
    s_->secureModeFlags = 0;
    CallTest::TearDown();
  }
  void expect_refused(Handler h, const char16_t* name, std::int32_t answer = 0) {
    EXPECT_EQ(h(s_, 0), answer);
    ASSERT_NE(pending(), nullptr);
    const std::u16string want = u"Function " + std::u16string(name) + u" cannot be called from a secured runtime session";
    const std::u16string got = text_of(pending(), RT_EXC_TEXT);
    EXPECT_EQ(got.substr(0, want.size()), want);
    kvvm::rt::run_context(s_).pendingException = nullptr;
  }
};

// A readable form of UTF-16 texts in failure messages.
inline std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace fntest
