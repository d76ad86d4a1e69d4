#pragma once
// The objects of the distributed-object layer that a transport driver works
// with: the transport context (settings, trace, error reports), the message
// handler of a connection, the connection handler of a listener and the
// message buffers; and the connection and listener objects a driver hands out.
//
// Reference rules: an object returned by a function carries a reference owned
// by the caller; an object passed as an argument is borrowed (the callee takes
// a reference of its own if it keeps it).
#include <cstdarg>
#include <cstdint>

#include "platform/com/com.h"

// Connection parameters: a packed record of a 16-bit word, the computer name
// and the service name (UTF-16, zero-terminated).
#pragma pack(push, 1)
struct DKV_ConnectionParams {
  std::uint16_t kind;
  const char16_t* computer;
  const char16_t* service;
};
#pragma pack(pop)

// The trace object of a context. Trace classes 32 (reference counts) and 64
// (protocol events) are those the transport writes.
class DKV_Trace : public kvp::IUnknown {
 public:
  virtual void WriteV(std::int32_t traceClass, const char16_t* format, va_list args) = 0;
  void Write(std::int32_t traceClass, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(traceClass, format, args);
    va_end(args);
  }

 protected:
  ~DKV_Trace() = default;
};

class DKV_TransportContext : public kvp::IUnknown {
 public:
  // The text of a setting, or null when it is not set. The text stays valid
  // until the context's next call.
  virtual const char16_t* GetSetting(const char16_t* name) = 0;
  // The trace object, with a reference; may be null.
  virtual DKV_Trace* GetTrace() = 0;
  // An error by number, with one argument for its message: the text, or,
  // when text is null, the number. location says where it happened.
  virtual void ReportError(std::int32_t error, const char16_t* text, std::int32_t number, std::int32_t location) = 0;

 protected:
  ~DKV_TransportContext() = default;
};

// Reads the body of a message being sent.
class DKV_BodyReader {
 public:
  virtual std::uint32_t Remaining() = 0;
  // The remaining bytes: Remaining() of them.
  virtual const std::uint8_t* Data() = 0;
  virtual void Consume(std::uint32_t n) = 0;
  // Ends reading (the reader is gone after it).
  virtual void Release() = 0;

 protected:
  ~DKV_BodyReader() = default;
};

class DKV_MessageBuffer : public kvp::IUnknown {
 public:
  // Sending: the body's length, and a reader of the body (null when none).
  virtual std::uint32_t GetLength() = 0;
  virtual DKV_BodyReader* GetBodyReader() = 0;
  // Receiving into a buffer made for a body of known length: BeginWrite, then
  // for each piece received, WritePosition (room for the rest of the body)
  // and Commit(bytes received).
  virtual void BeginWrite() = 0;
  virtual std::uint8_t* WritePosition() = 0;
  virtual void Commit(std::uint32_t n) = 0;

 protected:
  ~DKV_MessageBuffer() = default;
};

// The answer to Deliver that keeps a pooled connection out of its pool.
inline constexpr std::int32_t DKV_KEEP_OUT_OF_POOL = 270647;  // 0x42137

class DKV_MessageHandler : public kvp::IUnknown {
 public:
  // A buffer for a received body of length bytes (with a reference), or null.
  virtual DKV_MessageBuffer* CreateMessageBuffer(std::uint32_t length) = 0;
  // A received message (borrowed); the answer.
  virtual std::int32_t Deliver(DKV_MessageBuffer* message) = 0;
  // The connection closed after an error.
  virtual void Closed() = 0;

 protected:
  ~DKV_MessageHandler() = default;
};

class DKV_Connection;

// The connection handler of a listener: offered each accepted connection
// (borrowed), non-zero when it takes it (then it takes a reference and sets
// the connection's message handler before returning), 0 to refuse it.
class DKV_ConnectionHandler {
 public:
  virtual std::int32_t Accept(DKV_Connection* connection) = 0;

 protected:
  ~DKV_ConnectionHandler() = default;
};

// A connection of a transport. Operations return 0 or an error number.
class DKV_Connection : public kvp::IUnknown {
 public:
  // 1 when the text of error code exists (copied into buffer, cut to size - 1
  // units and a terminator), else 0.
  virtual std::int32_t GetErrorText(std::int32_t code, char16_t* buffer, std::int32_t size) = 0;

 protected:
  virtual ~DKV_Connection() = default;

 public:
  virtual std::uint16_t Connect(const DKV_ConnectionParams* parameters) = 0;
  virtual std::uint16_t SetContext(DKV_TransportContext* context) = 0;
  virtual std::uint16_t Send(DKV_MessageBuffer* message) = 0;
  virtual std::uint16_t SetMessageHandler(DKV_MessageHandler* handler) = 0;
  virtual std::uint16_t Disconnect() = 0;
  // Returns once the connection is closed (at once on its own receiving
  // thread).
  virtual std::uint16_t WaitForClose() = 0;
};

class DKV_Listener : public kvp::IUnknown {
 public:
  virtual std::int32_t GetErrorText(std::int32_t code, char16_t* buffer, std::int32_t size) = 0;

 protected:
  virtual ~DKV_Listener() = default;

 public:
  // The handler is borrowed and must outlive the listening.
  virtual std::uint16_t SetConnectionHandler(DKV_ConnectionHandler* handler) = 0;
  virtual std::uint16_t Listen(const DKV_ConnectionParams* parameters) = 0;
  virtual std::uint16_t Stop() = 0;
};
