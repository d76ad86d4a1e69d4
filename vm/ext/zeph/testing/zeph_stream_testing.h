#pragma once
// A request stream over bytes in memory for the tests of the component host:
// what is written is appended, reads take it from the start, and reading
// past the end fails with the error code set. endReading, boolean writes and
// the start of a user exception and the announcement of result sets are
// also noted as text ("end;", "bool 1;", "user exception;", "result sets;").
// Its bytes are held in one block from the start, as a received request's
// are, where the block grew with every few bytes written.
#include <cstring>
#include <string>
#include <vector>

#include "vm/ext/zeph/zephstream.h"

namespace zephtest {

class MemoryStream final : public ZephStream {
 public:
  MemoryStream() { bytes.reserve(64); }
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  std::int32_t endReading() override {
    notes += "end;";
    return 0;
  }
  std::int32_t readObjectRef(kvp::orb::ObjectRef** out) override {
    *out = nullptr;
    return 0;
  }
  std::int32_t writeObjectRef(const kvp::orb::ObjectRef*) override { return 0; }
  std::int32_t readShort(std::int16_t* v) override { return get(v); }
  std::int32_t writeShort(std::int16_t v) override { return put(v); }
  std::int32_t readUShort(std::uint16_t* v) override { return get(v); }
  std::int32_t writeUShort(std::uint16_t v) override { return put(v); }
  std::int32_t readLong(std::int32_t* v) override { return get(v); }
  std::int32_t writeLong(std::int32_t v) override { return put(v); }
  std::int32_t readULong(std::uint32_t* v) override { return get(v); }
  std::int32_t writeULong(std::uint32_t v) override { return put(v); }
  std::int32_t readLongLong(std::int64_t* v) override { return get(v); }
  std::int32_t writeLongLong(std::int64_t v) override { return put(v); }
  std::int32_t readFloat(float* v) override { return get(v); }
  std::int32_t writeFloat(float v) override { return put(v); }
  std::int32_t readDouble(double* v) override { return get(v); }
  std::int32_t writeDouble(double v) override { return put(v); }
  std::int32_t readBoolean(std::int32_t* v) override {
    std::uint8_t b = 0;
    const std::int32_t rc = get(&b);
    *v = b;
    return rc;
  }
  std::int32_t writeBoolean(std::int32_t v) override {
    notes += "bool " + std::to_string(v) + ";";
    return put(static_cast<std::uint8_t>(v ? 1 : 0));
  }
  std::int32_t readOctet(std::uint8_t* v) override { return get(v); }
  std::int32_t writeOctet(std::uint8_t v) override { return put(v); }
  std::int32_t readOctets(std::uint8_t** data, std::uint32_t* length) override {
    *data = nullptr;
    *length = 0;
    std::uint32_t n = 0;
    if (get(&n) != 0 || !take(n)) return fail();
    static const kvp::orb::MemoryTag tag{0, "octets", "test", 0};
    *data = static_cast<std::uint8_t*>(kvp::orb::memory_alloc(&tag, n ? n : 1, 0));
    if (n) std::memcpy(*data, bytes.data() + at - n, n);
    *length = n;
    return 0;
  }
  std::int32_t writeOctets(const void* data, std::uint32_t length) override {
    put(length);
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (length) bytes.insert(bytes.end(), p, p + length);
    return 0;
  }
  std::int32_t readChar(char* buffer8) override {
    std::memset(buffer8, 0, 8);
    return get(reinterpret_cast<std::uint8_t*>(buffer8));
  }
  std::int32_t writeChar(const char* utf8) override { return put(static_cast<std::uint8_t>(utf8[0])); }
  std::int32_t readString(char** text, std::uint32_t* length) override {
    *text = nullptr;
    *length = 0;
    std::uint32_t n = 0;
    if (get(&n) != 0 || !take(n)) return fail();
    *text = kvp::orb::string_alloc(n);
    std::memcpy(*text, bytes.data() + at - n, n);
    *length = n;
    return 0;
  }
  std::int32_t writeString(const char* t, std::uint32_t n) override {
    put(n);
    bytes.insert(bytes.end(), t, t + n);
    return 0;
  }
  std::int32_t announceResultSets(std::int32_t) override {
    notes += "result sets;";
    return 0;
  }
  std::int32_t beginUserException() override {
    notes += "user exception;";
    return 0;
  }
  std::int32_t invoke() override { return 0; }
  const char* operation() const override { return "test"; }

  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
  std::string notes;

 private:
  std::int32_t fail() {
    setErrorCode(1);
    return -1;
  }
  bool take(std::size_t n) {
    if (at + n > bytes.size()) return false;
    at += n;
    return true;
  }
  template <class T>
  std::int32_t put(T v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof v);
    return 0;
  }
  template <class T>
  std::int32_t get(T* v) {
    *v = T{};
    if (at + sizeof(T) > bytes.size()) return fail();
    std::memcpy(v, bytes.data() + at, sizeof(T));
    at += sizeof(T);
    return 0;
  }
};

}  // namespace zephtest
