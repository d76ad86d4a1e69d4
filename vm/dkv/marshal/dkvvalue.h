#pragma once
// Tagged values of the distributed-object protocol: every argument, property
// value, return value and returned by-reference argument travels as one tag
// byte and its payload.
//
// Tags 0 to 21 are simple values by their simple-type code (bit 7 set and no
// payload for NULL); 0x7A an enumeration (type name, 16-bit value; 0xFA
// NULL); 0x79 an array; 0x7C a structure sent by value; 0x7E an object
// reference, 0x7D one without an instance and 0xFD a NULL one; 0x78 a
// by-reference argument. A value of a class type may carry the declared
// class of its parameter, which a receiver that does not know the value's
// own class uses instead.
//
// Every failure is recorded on the transport connection with its arguments
// before it is returned: 0x80042001 (unsendable type, unknown tag), 0x80042064
// (unknown class), 0x80042065 (unknown enumerated type), 0x80042066 (field
// counts differ), 0x80042067 (no instance), 0x80042068 (a field refused its
// value); a short read gives the reader's 0x80042801.
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "vm/dkv/marshal/dkvmsg.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obobject.h"
#include "vm/values/ottools.h"

namespace kvvm::dkv {

inline constexpr HRESULT DKV_E_NOENUM = static_cast<HRESULT>(0x80042065u);
inline constexpr HRESULT DKV_E_FIELDCOUNT = static_cast<HRESULT>(0x80042066u);
inline constexpr HRESULT DKV_E_NOOBJECT = static_cast<HRESULT>(0x80042067u);
inline constexpr HRESULT DKV_E_FIELDASSIGN = static_cast<HRESULT>(0x80042068u);
inline constexpr HRESULT DKV_E_SHORT = static_cast<HRESULT>(0x80042801u);

enum DkvTag : std::uint8_t {
  kTagNull = 0x80,
  kTagReference = 0x78,
  kTagArray = 0x79,
  kTagEnum = 0x7A,
  kTagReserved = 0x7B,
  kTagStructure = 0x7C,
  kTagNoInstance = 0x7D,
  kTagObject = 0x7E,
};

// What the value encoding needs of the session layer of its side: the
// session's number, the export of a local object that the other side may
// then call, and a proxy for an object of the other side.
class DkvSessionSide {
 public:
  virtual std::uint32_t SessionNumber() = 0;
  // The id of the object's export record, which the transport connection
  // keeps in its list of exported objects.
  virtual HRESULT ExportObject(OB_OBJECT* object, std::uint32_t* id) = 0;
  // The proxy of the remote object, of the class when the session knows it,
  // else of the declared class; its class's type word and group.
  virtual HRESULT CreateProxy(std::uint32_t id, const char16_t* className, const char16_t* declaredClass,
                              OB_OBJECT** proxy, std::uint16_t* type, std::uint16_t* groupId) = 0;
  // A proxy of this side's connection goes back as the other side's own
  // object: that side's number and the object's id there (false for any
  // other object, which is exported).
  virtual bool FarObject(OB_OBJECT*, std::uint32_t*, std::uint32_t*) { return false; }
  // An export of this session that came back: the session's own object,
  // or null when it has none of the id.
  virtual OB_OBJECT* OwnObject(std::uint32_t) { return nullptr; }

 protected:
  ~DkvSessionSide() = default;
};

// The side used until the session layer gives one: every operation fails
// with 0x80042001, so that no object reference is sent or received.
DkvSessionSide* dkv_no_session_side();

// One by-reference argument of a call, in argument order.
struct DkvRefArgEntry {
  OT_DATA_NODE value{};        // client: the argument (holding its packet); server: the local copy
  std::uint16_t groupId = 0xFFFF;
  OB_REFPKT* packet = nullptr;  // server: the packet to the copy
  std::u16string declaredClass;
};

// The value a reference packet leads to (a place, a field, or an item of an
// array field), or null.
OT_DATA_NODE* dkv_refpkt_target(ob_this* session, const OB_REFPKT* packet);
// Stores a value returned for a by-reference argument through its packet,
// converted to the variable's type where both are simple; the returned
// record's data passes to the target or is released.
void dkv_assign_through_refpkt(ob_this* session, void* packet, OT_DATA_NODE* returned);

class DkvValueCodec {
 public:
  // The connection records the failures; side gives sessions' services
  // (dkv_no_session_side() when null).
  DkvValueCodec(ob_this* session, smi::Connection* connection, DkvSessionSide* side);
  ~DkvValueCodec();
  DkvValueCodec(const DkvValueCodec&) = delete;
  DkvValueCodec& operator=(const DkvValueCodec&) = delete;

  // The message that the writers append to (not held).
  void SetMessage(smi::Message* message) { message_ = message; }

  HRESULT WriteValue(const OT_DATA_NODE* record, const char16_t* declaredClass);
  // groupId gets the group of the value's class, 0xFFFF for simple values.
  HRESULT ReadValue(smi::MessageReader* reader, OT_DATA_NODE* out, bool track, std::uint16_t* groupId);

  HRESULT WriteSimple(const OT_DATA_NODE* record);
  HRESULT ReadSimple(smi::MessageReader* reader, std::uint8_t code, bool null, OT_DATA_NODE* out);
  HRESULT WriteEnum(const OT_DATA_NODE* record);
  HRESULT ReadEnum(smi::MessageReader* reader, bool null, OT_DATA_NODE* out, std::uint16_t* groupId);
  HRESULT WriteArray(const OT_DATA_NODE* record, const char16_t* declaredClass);
  HRESULT ReadArray(smi::MessageReader* reader, OT_DATA_NODE* out, std::uint16_t* groupId);
  HRESULT WriteStructure(OB_OBJECT* instance, bool nameless);
  // cls, when given (group and word), is the class of a nameless structure.
  HRESULT ReadStructure(smi::MessageReader* reader, const ob_class_hndl* cls, OT_DATA_NODE* out, bool track,
                        std::uint16_t* groupId);
  HRESULT WriteObject(const OT_DATA_NODE* record, bool nameless, const char16_t* declaredClass);
  HRESULT WriteObjectRef(OB_OBJECT* instance, const char16_t* declaredClass);
  HRESULT ReadObjectRef(smi::MessageReader* reader, OT_DATA_NODE* out, bool track, std::uint16_t* groupId);
  void ReadNoObject(bool null, OT_DATA_NODE* out, std::uint16_t* groupId);
  HRESULT WriteReference(const OT_DATA_NODE* record, const char16_t* declaredClass);
  HRESULT ReadReference(smi::MessageReader* reader, OT_DATA_NODE* out, std::uint16_t* groupId);
  // Stores a returned value through the entry's packet; the returned
  // record's data passes to the target or is released.
  void AssignReturnedRef(DkvRefArgEntry& entry, OT_DATA_NODE* returned);

  // Whether ReadValue takes by-reference arguments (tag 0x78) at the top
  // level, as a request's arguments carry them; off by default.
  void AcceptReferences(bool on) { acceptReferences_ = on; }

  // Entries never move: the server's packets point into them.
  std::deque<DkvRefArgEntry>& References() { return refs_; }
  // Server: releases every entry's value and packet.
  void ReleaseReferences();
  // Server: the arguments went to the routine, whose call lets their packets go.
  void PacketsTaken() { packetsTaken_ = true; }

  // Records the failure on the connection and returns it.
  HRESULT Fail(HRESULT code, std::initializer_list<smi::ErrorArg> args = {});
  // The class name of a handle, empty for a simple type or an unknown class.
  std::u16string ClassNameOf(ob_class_hndl handle);
  smi::Trace* GetTrace() const { return trace_; }
  // The lines of the "DumpArgs" trace class and their indentation.
  bool Tracing() const { return trace_ != nullptr && trace_->IsEnabled(smi::TRACE_DUMPARGS); }
  void Line(const char16_t* format, std::initializer_list<smi::ErrorArg> args = {}) {
    if (Tracing()) trace_->TraceText(smi::TRACE_DUMPARGS, format, args);
  }
  void In() {
    if (trace_ != nullptr) trace_->Indent(smi::TRACE_DUMPARGS);
  }
  void Out() {
    if (trace_ != nullptr) trace_->Outdent(smi::TRACE_DUMPARGS);
  }

 private:
  OT_DATA_NODE* Resolve(const OB_REFPKT* packet);
  void TraceRead(std::uint8_t code, bool null, const OT_DATA_NODE& record);
  void Retype(OT_DATA_NODE* item, ob_class_hndl element);
  // The element tag of an array of this element type, as the writer sends it.
  std::uint8_t ElementTag(ob_class_hndl element);
  // The storage style of a plain value of the type.
  std::uint16_t StorageOf(ob_class_hndl handle);
  void Track(OT_DATA_NODE* record, bool track);
  // A global type of the session by name, the system group's types included.
  ob_class_hndl FindType(const std::u16string& name);

  ob_this* s_;
  smi::Connection* connection_;
  DkvSessionSide* side_;
  smi::Message* message_ = nullptr;
  std::deque<DkvRefArgEntry> refs_;
  bool packetsTaken_ = false;
  int depth_ = 0;  // of the value being read
  bool acceptReferences_ = false;
  smi::Trace* trace_ = nullptr;  // the connection's, held
};

// Outdents the codec's trace by the levels when it ends.
class DkvTraceOutdent {
 public:
  DkvTraceOutdent(DkvValueCodec& codec, int levels) : codec_(codec), levels_(levels) {}
  ~DkvTraceOutdent() {
    for (int i = 0; i < levels_; ++i) codec_.Out();
  }
  DkvTraceOutdent(const DkvTraceOutdent&) = delete;
  DkvTraceOutdent& operator=(const DkvTraceOutdent&) = delete;

 private:
  DkvValueCodec& codec_;
  int levels_;
};

}  // namespace kvvm::dkv
