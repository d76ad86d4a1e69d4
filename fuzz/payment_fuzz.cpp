// Replies of the payment service: the first byte chooses the operation (and,
// with its high bit, a UTF-8 locale in place of "C"); the rest is the reply
// body, copied into sentinel-filled out-parameters by the operation's reply
// table. Nothing may be written past a buffer's capacity, and a text that
// was written is terminated within it.
#include <locale.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "payment/operations/tboperations.h"
#include "payment/tillbridge.h"

namespace {

using namespace tillbridge;

constexpr std::size_t kGuard = 32;
constexpr unsigned char kSentinel = 0x7E;

struct Out {
  std::vector<unsigned char> bytes;
  std::size_t capacity = 0;  // bytes the member may write
  std::size_t unit = 1;      // 1 for narrow texts, 2 for wide, 0 for a value
};

std::size_t value_size(ArgType t) {
  return t == ArgType::IntOut ? sizeof(std::int32_t) : t == ArgType::RealOut ? sizeof(double) : sizeof(bool);
}

void check(const Out& o) {
  for (std::size_t i = o.capacity; i < o.bytes.size(); ++i)
    if (o.bytes[i] != kSentinel) kvfuzz::broken("a reply member was written past its buffer");
  if (o.unit == 0 || o.bytes[0] == kSentinel) return;
  for (std::size_t i = 0; i + o.unit <= o.capacity; i += o.unit) {
    bool zero = true;
    for (std::size_t k = 0; k < o.unit; ++k) zero = zero && o.bytes[i + k] == 0;
    if (zero) return;
  }
  if (o.unit == 1 && o.bytes[0] == 0) return;
  kvfuzz::broken("a text was written without its terminator");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  const auto ops = all_operations();
  const Operation& op = *ops[(data[0] & 0x7F) % ops.size()];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<Arg> args(op.params, Arg{ArgType::Text8});
  args[0] = flag(0);
  for (const RequestMember& m : op.request) {
    for (std::uint8_t n : {m.param, m.expiry, m.token, m.track}) {
      if (n == 0) continue;
      args[n - 1] = Arg{ArgType::Text8};
    }
  }
  std::vector<Out> outs;
  outs.reserve(op.reply.size());
  for (const ReplyMember& m : op.reply) {
    if (m.copy == Copy::Result) continue;
    const ArgType t = out_type(m.copy);
    Out o;
    if (t == ArgType::Text8Out || t == ArgType::Text16Out) {
      o.unit = t == ArgType::Text16Out ? 2 : 1;
      const std::size_t units = m.copy == Copy::Date ? TILLBRIDGE_DATE_CAPACITY
                                : m.capacity > 0     ? static_cast<std::size_t>(m.capacity)
                                                     : TILLBRIDGE_TEXT_CAPACITY;
      o.capacity = units * o.unit;
    } else {
      o.unit = 0;
      o.capacity = value_size(t);
    }
    o.bytes.assign(o.capacity + kGuard, kSentinel);
    outs.push_back(std::move(o));
    args[m.param + op.reply_shift - 1] = Arg{t, nullptr, outs.back().bytes.data()};
  }
  if (!check_description(op, args).empty()) kvfuzz::broken("the reply table does not fit the signature");

  const locale_t previous = (data[0] & 0x80) && utf8 ? uselocale(utf8) : static_cast<locale_t>(0);
  try {
    copy_reply(op, args, body);
  } catch (const std::exception&) {
    // A failed copy is an answer; what it wrote is checked all the same.
  }
  if (previous) uselocale(previous);
  for (const Out& o : outs) check(o);
  return 0;
}
