#pragma once
// The request pipeline that every payment operation runs: an operation is a
// description (base, path, request members, reply members, result codes) and
// the caller's arguments; run() turns the arguments into one JSON object,
// POSTs it over HTTPS, and copies the members of the JSON reply into the
// caller's storage. Failures inside are exceptions of the standard family,
// caught by run() and turned into the operation's result code.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tillbridge {

// The C type of one parameter of an exported operation.
enum class ArgType : std::uint8_t { Flag, Int, Real, Text8, Text16, Text8Out, Text16Out, IntOut, RealOut, BoolOut };

// One argument as the export received it.
struct Arg {
  ArgType type;
  const void* in = nullptr;  // Text8, Text16
  void* out = nullptr;       // the out kinds
  std::int32_t i = 0;        // Flag (low byte), Int
  double d = 0;              // Real
};
inline Arg flag(std::int32_t v) { return {ArgType::Flag, nullptr, nullptr, v, 0}; }
inline Arg arg(std::int32_t v) { return {ArgType::Int, nullptr, nullptr, v, 0}; }
inline Arg arg(double v) { return {ArgType::Real, nullptr, nullptr, 0, v}; }
inline Arg arg(const char* v) { return {ArgType::Text8, v}; }
inline Arg arg(const char16_t* v) { return {ArgType::Text16, v}; }
inline Arg arg(char* v) { return {ArgType::Text8Out, nullptr, v}; }
inline Arg arg(char16_t* v) { return {ArgType::Text16Out, nullptr, v}; }
inline Arg arg(std::int32_t* v) { return {ArgType::IntOut, nullptr, v}; }
inline Arg arg(double* v) { return {ArgType::RealOut, nullptr, v}; }
inline Arg arg(bool* v) { return {ArgType::BoolOut, nullptr, v}; }

enum class Base : std::uint8_t { CardData, Tillcard, BackOffice };

// How a request member is made from its argument.
enum class Send : std::uint8_t {
  Required,   // always added; a text must not be null
  IfGiven,    // a text only when its pointer is not null (an empty text is sent)
  IfNonZero,  // a number only when it is not zero
  IfTrue,     // a flag, as true, only when it is true
  Always,     // a number or flag with its value
  True,       // the constant true (no argument)
  Card,       // the card rule: card number and expiry, else card token, else track
};

// Parameters are numbered from 1 (the test switch) as in the signature.
struct RequestMember {
  const char* key;
  std::uint8_t param;
  Send send;
  // The card rule only: expiry, card token and track (param is the card number).
  std::uint8_t expiry = 0, token = 0, track = 0;
};

// How a reply member reaches its out-parameter.
enum class Copy : std::uint8_t {
  Narrow,        // text into char*, JSON null gives ""
  NarrowString,  // text into char*, must be a JSON string
  Wide,          // text into char16_t*, JSON null gives ""
  Integer,       // integral JSON number in 32-bit range into int32_t*
  Real,          // JSON number within the range of a double into double*
  Boolean,       // JSON boolean into bool*
  Date,          // "/Date(ms[+-hhmm])/" into char* as local "dd/mm/yyyy hh:mm:ss", JSON null gives ""
  IsFive,        // integral JSON number into bool*: true when it is 5
  Result,        // integral JSON number kept as the operation's result (no out-parameter)
};

struct ReplyMember {
  const char* key;
  std::uint8_t param;  // 0 for Copy::Result
  Copy copy;
  std::int32_t capacity = 0;  // text buffers: 0 is the default text capacity
};

struct Operation {
  const char* name;
  Base base;
  const char* path;  // appended to the base path
  std::uint8_t params;
  std::span<const RequestMember> request;
  std::span<const ReplyMember> reply;
  std::uint8_t reply_shift = 0;       // added to every reply member's param (one reply table, two signatures)
  std::int32_t other_failure = -1;    // result for a failure outside the standard family
  bool null_reply_is_empty = false;   // a reply of JSON null empties every text out-parameter and succeeds
};

// The out-parameter type that a copy rule writes (Flag for Copy::Result,
// which writes none).
ArgType out_type(Copy copy);

// Runs the operation with the caller's arguments (args[0] is the test
// switch); answers the operation's result code. Never throws.
std::int32_t run(const Operation& op, std::span<const Arg> args);

// The operation's description agrees with the arguments: every parameter is
// used exactly once by a member of the right kind. Empty when it does, else
// what is wrong.
std::string check_description(const Operation& op, std::span<const Arg> args);

// The request body that the arguments give, as sent. Throws on a null
// required text, a text that is not valid Unicode, or a real that is not
// finite.
std::string request_body(const Operation& op, std::span<const Arg> args);

// Copies the members of a reply body (the JSON text of a 200 reply) into the
// out-parameters; answers the result of a successful copy (0 or the reply's
// "Status"). Throws when the body is not JSON or a member is missing or of
// the wrong kind, after writing the members before it.
std::int32_t copy_reply(const Operation& op, std::span<const Arg> args, std::string_view body);

}  // namespace tillbridge
