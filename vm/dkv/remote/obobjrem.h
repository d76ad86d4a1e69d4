#pragma once
// The instance a script holds when the real object lives elsewhere: in
// another session of the process, or on the far side of a connection. Its
// calls, field reads and writes and its destruction become call requests
// that its channel carries; synchronous ones wait for the reply in the
// session's dispatch loop, so that requests queued for the session (calls
// coming back from the far side) still run meanwhile.
#include <cstdint>
#include <vector>

#include "platform/com/com.h"
#include "vm/export.h"
#include "vm/objmgr/obobject.h"

class OB_LOCAL_SESSION;
class OB_REQUEST;
class ObCallMessage;
class ObCallRequest;

// The channel of remote objects, in slot order after the first three.
class KVVM_API ObRemoteChannel : public kvp::IUnknown {
 public:
  virtual std::uint32_t sessionId() = 0;                                          // 3
  virtual std::int32_t busy() = 0;                                                // 4
  virtual kvp::HRESULT endSession() = 0;                                          // 5
  virtual kvp::HRESULT createObject(const char16_t* className, OB_OBJECT** out) = 0;  // 6
  // Hands a request to the other side.
  virtual kvp::HRESULT send(OB_REQUEST* request) = 0;                             // 7
  // After the waiting session got its reply, before it is processed.
  virtual kvp::HRESULT replyReceived() = 0;                                       // 8
  virtual kvp::HRESULT attach(OB_OBJECT* remote) = 0;                             // 9
  virtual kvp::HRESULT detach(OB_OBJECT* remote) = 0;                             // 10

 protected:
  ~ObRemoteChannel() = default;
};

// Run-time errors of the argument checks.
inline constexpr std::int32_t OB_ERR_REMOTE_NOT_NONVISUAL = 20577;
inline constexpr std::int32_t OB_ERR_REMOTE_ASYNC_BYREF = 20573;

class KVVM_API OB_OBJECT_REMOTE final : public OB_OBJECT_BASE {
 public:
  // Makes the remote object of the class (found by name, else by the
  // as-class name) in the creator's session; the names are copied. 0 with
  // the object, or E_FAIL with none.
  static kvp::HRESULT create(OB_LOCAL_SESSION* creator, ObRemoteChannel* channel, std::uint32_t remoteHandle,
                             const char16_t* className, const char16_t* asClassName, std::int32_t creationFlag,
                             OB_OBJECT** out);
  // The remote object behind an instance, or null for any other instance.
  static OB_OBJECT_REMOTE* of(OB_OBJECT* instance);

  std::int32_t destroy(std::int32_t posted, std::int32_t force) override;
  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override;
  std::int32_t getClassName(const char16_t** out) override;
  std::int32_t getField(std::uint32_t index, OT_DATA_NODE* out) override;
  std::int32_t getFieldPtr(std::uint32_t index, OT_DATA_NODE** out) override;
  std::int32_t setField(std::uint32_t index, const OT_DATA_NODE* value) override;
  std::int32_t invokeDynamic(OB_RUNTIME_CLASS* cls, std::int32_t event, const char16_t* name, std::uint32_t argCount,
                             OT_DATA_NODE* args, OT_DATA_NODE* result) override;
  std::int32_t invokeStatic(OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t argCount, OT_DATA_NODE* args,
                            OT_DATA_NODE* result) override;
  std::int32_t invokeDynamicAsync(OB_RUNTIME_CLASS* cls, std::int32_t event, const char16_t* name,
                                  std::uint32_t argCount, OT_DATA_NODE* args) override;
  std::int32_t invokeStaticAsync(OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t argCount,
                                 OT_DATA_NODE* args) override;
  std::int32_t isForeign() override { return 1; }
  std::int32_t clone(OB_OBJECT_BASE** out) override;

  ObRemoteChannel* channel() const { return channel_; }
  std::uint32_t remoteHandle() const { return remoteHandle_; }
  std::int32_t creationFlag() const { return creationFlag_; }
  const char16_t* asClassName() const { return asClassName_; }
  ob_this* session() const { return session_; }
  // Re-binds the object to another class by name; E_FAIL when not found.
  kvp::HRESULT setClassByName(const char16_t* className);

 private:
  OB_OBJECT_REMOTE() = default;
  ~OB_OBJECT_REMOTE() override;
  void initialize(OB_LOCAL_SESSION* creator, ObRemoteChannel* channel, std::uint32_t remoteHandle,
                  char16_t* className, char16_t* asClassName, std::int32_t creationFlag, OB_RUNTIME_CLASS* cls);
  void deinitialize();
  // A new message of the channel's factory, or a failure.
  kvp::HRESULT newMessage(ObCallMessage** out);
  // Sends the request (and, when synchronous, waits and processes its
  // reply) until it is not to be sent again.
  kvp::HRESULT roundTrip(ObCallRequest* request);
  // The argument checks (run-time errors 20577 and 20573).
  bool checkArguments(std::uint32_t argCount, const OT_DATA_NODE* args, bool refuseByRef);
  std::int32_t invoke(const char16_t* name, std::uint16_t routine, std::uint32_t argCount, OT_DATA_NODE* args,
                      OT_DATA_NODE* result, bool synchronous);

  ob_this* session_ = nullptr;
  OB_LOCAL_SESSION* creator_ = nullptr;
  ObRemoteChannel* channel_ = nullptr;
  std::uint32_t remoteHandle_ = 0;
  char16_t* className_ = nullptr;
  char16_t* asClassName_ = nullptr;
  std::int32_t creationFlag_ = 0;
  OB_RUNTIME_CLASS* class_ = nullptr;
  std::vector<OT_DATA_NODE*> fieldCache_;
  // Operations under way: a destruction that they cause (the connection
  // ending during a call) deletes the object when the outermost returns.
  std::int32_t busy_ = 0;
  bool deletePending_ = false;
  friend class OB_REMOTE_BUSY;
};
