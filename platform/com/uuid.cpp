// New identifiers over libuuid, with a seedable generator for tests, and the
// calls of "rpcrt4.dll" that the platform layer answers.
#include <uuid/uuid.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>

#include "platform/com/runtime.h"

namespace kvp::com {

namespace {

struct Seeded {
  std::mutex m;
  // An empty optional means that libuuid supplies the bytes; a value switches co_create_guid to
  // the repeatable sequence. Read and change it only with m held.
  std::optional<std::mt19937_64> generator;
};

Seeded& seeded() {
  // Built on first use and never deleted, so a call made while static objects are destroyed at
  // exit still finds the mutex.
  static auto* s = new Seeded();
  return *s;
}

// Takes the bytes as big-endian fields, so the text shows them in array order: 12 34 56 78 gives
// Data1 0x12345678, printed as "12345678".
GUID from_bytes(const unsigned char b[16]) {
  GUID g{};
  g.Data1 = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  g.Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  g.Data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  std::memcpy(g.Data4, b + 8, 8);
  return g;
}

}  // namespace

void set_uuid_seed(std::uint64_t seed) {
  Seeded& s = seeded();
  std::lock_guard<std::mutex> lock(s.m);
  s.generator.emplace(seed);
}

void clear_uuid_seed() {
  Seeded& s = seeded();
  std::lock_guard<std::mutex> lock(s.m);
  s.generator.reset();
}

HRESULT co_create_guid(GUID* out) {
  if (!out) return E_INVALIDARG;
  unsigned char b[16];
  {
    Seeded& s = seeded();
    std::lock_guard<std::mutex> lock(s.m);
    if (s.generator) {
      for (int i = 0; i < 16; i += 8) {
        // Two draws fill one identifier, so the same seed and the same number of calls give the
        // same identifiers again.
        const std::uint64_t v = (*s.generator)();
        std::memcpy(b + i, &v, 8);
      }
      // The other bits stay random: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in the next
      // step.
      b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
      b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the RFC variant
    } else {
      uuid_generate_random(b);
    }
  }
  *out = from_bytes(b);
  return S_OK;
}

std::u16string uuid_to_string(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return std::u16string(buf, buf + std::strlen(buf));
}

}  // namespace kvp::com

extern "C" {

std::int32_t UuidCreate(kvp::GUID* out) { return kvp::com::co_create_guid(out) == kvp::S_OK ? 0 : 1; }

// On success the caller owns the text and gives it back through RpcStringFreeW; on failure *out is
// not written.
std::int32_t UuidToStringW(const kvp::GUID* uuid, char16_t** out) {
  if (!uuid || !out) return 1702;  // RPC_S_INVALID_ARG
  const std::u16string text = kvp::com::uuid_to_string(*uuid);
  auto* p = static_cast<char16_t*>(kvp::com::co_task_mem_alloc((text.size() + 1) * sizeof(char16_t)));
  if (!p) return 14;  // RPC_S_OUT_OF_MEMORY
  std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  *out = p;
  return 0;
}

std::int32_t RpcStringFreeW(char16_t** text) {
  if (!text) return 1702;
  kvp::com::co_task_mem_free(*text);
  *text = nullptr;
  return 0;
}

}
