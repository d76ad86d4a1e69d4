#pragma once
// The application server's ORB client library: memory blocks, UTF-8 texts,
// ORBs, object references and request streams, speaking GIOP 1.0 to 1.2 over
// TCP (IIOP) with CDR encoding.
//
// Object references come from stringified references ("IOR:" and the hex
// digits of the encapsulation, one or more IIOP profiles) or from IIOP
// locations "iiop://host:port[/key]", several of them separated by ";" (each
// endpoint is tried in turn when a request is sent). A reference carries its
// repository id; narrowing to another id asks the object ("_is_a") unless the
// reference already names that id.
//
// Each request opens its own TCP connection to the first endpoint that
// answers, sends the GIOP request and, unless it is one-way, reads the reply.
// A request speaks the GIOP version of the reference's first profile (an
// IIOP 1.0 profile or a location 1.0, an IIOP 1.1 or 1.2 profile that
// version, a later one 1.2); from 1.1 on it names UTF-8 as the code set of
// its texts when the profile's code-set component offers UTF-8. Texts are
// UTF-8 on the wire whatever the version.
// A failure to reach the object reads as the system exception COMM_FAILURE.
//
// Exception indicators and a stream's error code use one numbering: 0 none,
// 1 a user exception, 2 to 30 the CORBA system exceptions (system_exception_name).
//
// The serving half (Server) answers requests of GIOP 1.0 to 1.2 on a loopback
// port, each in its own version: each request is handed, on its connection's
// thread, to a handler with a stream that reads the arguments and takes the
// reply. Its references have an IIOP 1.2 profile whose code-set component
// names UTF-8 for texts (UTF-16 for wide texts).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/export.h"

namespace kvp::orb {

// ---- Memory and texts --------------------------------------------------------

// What a block was allocated for (kept with it, for the library's dumps).
struct MemoryTag {
  std::int32_t kind = 0;
  const char* type = nullptr;
  const char* header = nullptr;
  std::int32_t line = 0;
};
// A zeroed block of count bytes; freed with memory_free.
KVP_API void* memory_alloc(const MemoryTag* tag, std::size_t count, std::int32_t flags);
KVP_API void memory_free(void* block, std::int32_t flags);
KVP_API std::size_t memory_size(const void* block);
// A terminated text block of length bytes plus its terminator.
KVP_API char* string_alloc(std::size_t length);
KVP_API char* string_dup(const char* text);

// ---- Exceptions ----------------------------------------------------------------

inline constexpr std::int32_t USER_EXCEPTION = 1;
inline constexpr std::int32_t BAD_PARAM = 4;
inline constexpr std::int32_t COMM_FAILURE = 7;
inline constexpr std::int32_t INV_OBJREF = 15;
inline constexpr std::int32_t MARSHAL = 18;
inline constexpr std::int32_t NO_IMPLEMENT = 19;
inline constexpr std::int32_t OBJECT_NOT_EXIST = 25;
inline constexpr std::int32_t UNKNOWN = 30;
// "BAD_PARAM" for 4 and so on (1 "USER_EXCEPTION"); null outside 1 to 30.
KVP_API const char* system_exception_name(std::int32_t code);
// The code of a system exception's repository id ("IDL:omg.org/CORBA/NAME:1.0")
// or of its bare name; UNKNOWN when not one of them.
KVP_API std::int32_t system_exception_code(const char* id);

// ---- ORBs and object references -----------------------------------------------

class Orb;
class ObjectRef;
class Stream;

// An ORB made with its arguments (kept, none understood yet); orb_release frees it.
KVP_API Orb* orb_init(std::int32_t* ex, std::int32_t count, const char* const* arguments);
KVP_API void orb_release(Orb* orb);
// The process's ORB, made on first use.
KVP_API Orb* default_orb();

// A reference from its text; null (with INV_OBJREF) when the text is not one.
KVP_API ObjectRef* string_to_object(std::int32_t* ex, Orb* orb, const char* text);
// The stringified reference ("IOR:..."), a text block of memory_free.
KVP_API char* object_to_string(std::int32_t* ex, Orb* orb, const ObjectRef* reference);
// A reference of one IIOP 1.0 profile.
KVP_API ObjectRef* make_object_ref(const char* repository_id, const char* host, std::uint16_t port,
                                   const void* key, std::size_t key_length);
KVP_API ObjectRef* object_ref_dup(std::int32_t* ex, const ObjectRef* reference);
KVP_API void delete_object_ref(ObjectRef* reference);
KVP_API const char* object_ref_type_id(const ObjectRef* reference);
// The object key of the reference's first profile.
KVP_API std::string object_ref_key(const ObjectRef* reference);
// Whether the object is of the repository id (asked of the object when the
// reference names another id).
KVP_API std::int32_t object_ref_isa(std::int32_t* ex, ObjectRef* reference, const char* repository_id);
// A new reference of that id, or null when the object is not of it.
KVP_API ObjectRef* object_ref_narrow(std::int32_t* ex, ObjectRef* reference, const char* repository_id);

// ---- The SSL service provider ----------------------------------------------------

// The ORB's SSL settings are global properties of its SSL service provider,
// one store of the process: the text "SSLServiceProvider" is a reference to
// it, of the repository id below, which it answers without a connection.
inline constexpr const char* SSL_PROVIDER_ID = "IDL:NrvSecurity/SSLServiceProvider:1.0";
// Replaces the property's values with the one value (none removes it);
// BAD_PARAM for a reference that is not the provider.
KVP_API void ssl_set_global_property(std::int32_t* ex, const ObjectRef* provider, const char* name,
                                     const char* value);
// The property's values, none when it has none.
KVP_API std::vector<std::string> ssl_get_global_property(std::int32_t* ex, const ObjectRef* provider,
                                                         const char* name);

// ---- Request streams -------------------------------------------------------------

// A request stream: the caller writes the arguments, invoke sends the request
// and reads the reply header, and the caller reads the results (or, after an
// exception, the exception's repository id and members). Reads and writes
// answer 0, or -1 with the error code MARSHAL when the data is not there.
// Buffers that reads hand out are memory_alloc blocks. Object references
// travel as IORs (a nil one with no id and no profiles), the other values as
// their CDR primitives; a character as the count of its UTF-8 bytes (an
// octet) and the bytes.
class KVP_API Stream : public kvp::IUnknown {
 public:
  virtual std::int32_t endReading() = 0;
  virtual std::int32_t readObjectRef(ObjectRef** out) = 0;  // null for a nil reference
  virtual std::int32_t writeObjectRef(const ObjectRef* reference) = 0;
  virtual std::int32_t readShort(std::int16_t* out) = 0;
  virtual std::int32_t writeShort(std::int16_t value) = 0;
  virtual std::int32_t readUShort(std::uint16_t* out) = 0;
  virtual std::int32_t writeUShort(std::uint16_t value) = 0;
  virtual std::int32_t readLong(std::int32_t* out) = 0;
  virtual std::int32_t writeLong(std::int32_t value) = 0;
  virtual std::int32_t readULong(std::uint32_t* out) = 0;
  virtual std::int32_t writeULong(std::uint32_t value) = 0;
  virtual std::int32_t readLongLong(std::int64_t* out) = 0;
  virtual std::int32_t writeLongLong(std::int64_t value) = 0;
  virtual std::int32_t readFloat(float* out) = 0;
  virtual std::int32_t writeFloat(float value) = 0;
  virtual std::int32_t readDouble(double* out) = 0;
  virtual std::int32_t writeDouble(double value) = 0;
  virtual std::int32_t readBoolean(std::int32_t* out) = 0;
  virtual std::int32_t writeBoolean(std::int32_t value) = 0;
  virtual std::int32_t readOctet(std::uint8_t* out) = 0;
  virtual std::int32_t writeOctet(std::uint8_t value) = 0;
  virtual std::int32_t readOctets(std::uint8_t** data, std::uint32_t* length) = 0;
  virtual std::int32_t writeOctets(const void* data, std::uint32_t length) = 0;
  // One character as its UTF-8 bytes (at most 4, terminated in an 8-byte buffer).
  virtual std::int32_t readChar(char* buffer8) = 0;
  virtual std::int32_t writeChar(const char* utf8) = 0;
  virtual std::int32_t readString(char** text, std::uint32_t* length) = 0;
  virtual std::int32_t writeString(const char* text, std::uint32_t length) = 0;
  // The reply carries result sets; the argument is kept for the server.
  virtual std::int32_t announceResultSets(std::int32_t argument) = 0;
  // The reply that follows is a user exception.
  virtual std::int32_t beginUserException() = 0;
  // Client: sends the request and, unless it is one-way, waits for the reply.
  // The error code then tells what was read: 0 results, else an exception
  // whose repository id is the next string.
  virtual std::int32_t invoke() = 0;
  // Client: sends the request and returns at once. The reply is read on a
  // thread of the ORB, which then hands the stream to done (a one-way
  // request's done comes once it is sent). A stream that cannot wait
  // elsewhere reads the reply before it returns, and calls done itself.
  virtual std::int32_t invokeAsync(std::function<void(Stream* stream)> done);
  // The number an asynchronous request's stream was made with.
  std::uint32_t sequence() const { return sequence_; }

  std::int32_t errorCode() const { return error_; }
  void setErrorCode(std::int32_t code) { error_ = code; }
  // Non-zero when the reply carries no values to read.
  std::int32_t noValues() const { return noValues_; }
  // The operation the stream carries.
  virtual const char* operation() const = 0;

 protected:
  ~Stream() = default;
  std::int32_t error_ = 0;
  std::int32_t noValues_ = 0;
  std::uint32_t sequence_ = 0;
};

// A request stream for the object (one-way: no reply is awaited).
KVP_API Stream* new_stream(std::int32_t* ex, ObjectRef* target, std::int32_t one_way, const char* operation);
// The same for a request sent with invokeAsync, which keeps the caller's
// number for its reply.
KVP_API Stream* new_stream_async(std::int32_t* ex, ObjectRef* target, std::int32_t one_way, const char* operation,
                                 std::uint32_t sequence);

// A stream over bytes in memory, which sends nothing: reads take the given
// bytes from their start, writes go to a buffer of its own, both in CDR
// aligned from the start of the bytes (written big-endian). What the
// writers of the stream's users produce, and what they read, can so be
// compared with another ORB's encoding.
KVP_API Stream* new_buffer_stream(const void* data, std::size_t length);
// The bytes written to a buffer stream so far (none for another stream).
KVP_API std::vector<std::uint8_t> buffer_stream_bytes(const Stream* stream);

// ---- Serving -----------------------------------------------------------------------

// A listener on 127.0.0.1. The handler gets the object key, the operation and
// a stream positioned at the arguments; what it writes is the reply (a user
// exception after beginUserException, a system exception when it sets an
// error code above 1). "_is_a" is answered from the repository ids that the
// handler's type lookup gives for a key.
class KVP_API Server {
 public:
  using Handler = std::function<void(const std::string& key, const std::string& operation, Stream* stream)>;
  using Types = std::function<bool(const std::string& key, const std::string& repository_id)>;
  Server(Handler handler, Types types);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Listens on a free port; false when it cannot.
  bool start();
  void stop();
  std::uint16_t port() const;
  // A reference to an object of this server (IIOP 1.2, texts in UTF-8).
  ObjectRef* reference(const char* repository_id, const std::string& key) const;
  // "iiop://127.0.0.1:PORT/key".
  std::string location(const std::string& key = {}) const;
  // Makes this listening server the process's own: references to host "0"
  // and port 0 ("iiop://0:0", how a component inside a server names that
  // server) reach it until it stops. The last server so made holds it; false
  // when this one is not listening.
  bool becomeOwnServer();

 private:
  struct State;
  State* state_;
};

}  // namespace kvp::orb
