#pragma once
// What the component host needs of the application server's ORB client
// library ("libzcc.dll"): its request stream, whose status word tells the
// server how a call ended, the library's allocator and its call forwarder.
//
// The library lies outside the system. Its entry table is bound by the
// distributed-object layer; the host reaches it through OrbCalls, whose
// defaults use that binding when it is linked and otherwise fail (no block,
// no forwarder). Tests install calls of their own.
#include <cstddef>
#include <cstdint>

#include "platform/com/com.h"

// The server's request stream of one call. The status word starts at 0.
class ZephStream : public kvp::IUnknown {
 public:
  virtual void endReading() = 0;
  virtual void* readObjectRef() = 0;
  virtual void writeObjectRef(void* reference) = 0;
  virtual std::int16_t readShort() = 0;
  virtual void writeShort(std::int16_t value) = 0;
  virtual std::uint16_t readUShort() = 0;
  virtual void writeUShort(std::uint16_t value) = 0;
  virtual std::int32_t readLong() = 0;
  virtual void writeLong(std::int32_t value) = 0;
  virtual std::uint32_t readULong() = 0;
  virtual void writeULong(std::uint32_t value) = 0;
  virtual std::int64_t readLongLong() = 0;
  virtual void writeLongLong(std::int64_t value) = 0;
  virtual float readFloat() = 0;
  virtual void writeFloat(float value) = 0;
  virtual double readDouble() = 0;
  virtual void writeDouble(double value) = 0;
  virtual std::uint8_t readBoolean() = 0;
  virtual void writeBoolean(std::uint8_t value) = 0;
  virtual std::uint8_t readOctet() = 0;
  virtual void writeOctet(std::uint8_t value) = 0;
  // Reads up to length octets into the buffer; false when fewer arrived.
  virtual bool readOctets(std::uint8_t* buffer, std::uint32_t length) = 0;
  virtual void writeOctets(const std::uint8_t* bytes, std::uint32_t length) = 0;
  virtual char readChar() = 0;
  virtual void writeChar(char value) = 0;
  // A string of the library's allocator (freed with its free), or null.
  virtual char* readString() = 0;
  virtual void writeString(const char* text, std::uint32_t length) = 0;
  virtual void announceResultSets(std::int32_t argument) = 0;
  virtual void beginUserException(const char* repositoryId) = 0;

  // 0 none; otherwise the failure (1, or a system-exception number), which
  // the component host also uses as the call's status word.
  std::int32_t status = 0;

 protected:
  ~ZephStream() = default;
};

namespace kvvm::zeph {

// The library's entries that the host uses.
struct OrbCalls {
  // A block of the library's typed allocator (zeroed), or null.
  void* (*alloc)(const char* typeName, std::size_t bytes);
  void (*free)(void* block);
  // Calls op(object, stream) and returns its result; the library's forwarder.
  std::int32_t (*forward)(std::int32_t (*op)(void*, ZephStream*), void* object, ZephStream* stream);
};
const OrbCalls& default_orb_calls();
const OrbCalls& orb_calls();
const OrbCalls* install_orb_calls(const OrbCalls* calls);

}  // namespace kvvm::zeph
