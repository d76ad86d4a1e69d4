#pragma once
// What the property exports ask of the virtual machine: the arguments, the
// receiver and the result of the current built-in call, the rpobject
// instances that stand for the steps of a path, the run-time error of a
// failed step with the control's "error" event, and the automation side of
// OLE controls.
//
// The default host is the virtual machine's (engine/api/rpvmhost.h): it
// binds kvvm's exports by name once kvvm is in the process. Without them,
// and in the build without the virtual machine, the host answers as a run
// without a virtual machine: no argument, no receiver, nothing made, so
// every property call fails (answers 0) and no error can be raised.
#include <cstdint>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "engine/definition/rprecords.h"

struct RPObjectStorage;

// A script value as the property exports take and give it.
struct RPScriptValue {
  enum Kind : std::uint8_t {
    None,        // no value (a call that gives nothing)
    Any,         // an any without a value
    Integer,     // 16-bit
    UInteger,
    Long,
    ULong,
    Real,
    Double,
    Decimal,
    String,
    Boolean,
    Char,
    Date,
    Time,
    DateTime,
    Blob,
    Object,      // a script object (systemType gives its class)
    Enumerated,  // a value of an enumerated type (systemType)
    Array,       // elements from lower bound 1; any element kind
    Structure,   // the user fields in order
  };
  Kind kind = None;
  bool null = false;
  std::uint16_t systemType = 0;
  std::int32_t dimensions = 1;  // Array
  double number = 0;            // Real, Double
  // The value of the other simple kinds, in one place (a value is of one
  // kind): the record stays small, as arrays of many values are built.
  // Zero until a value is stored.
  union {
    SHDEC decimal{};            // Decimal
    std::int64_t integer;       // the integer kinds, Boolean, Char, Enumerated
    SHTime time;                // Date, Time, DateTime
    void* object;               // Object
  };
  std::u16string text;        // String
  std::vector<RPScriptValue> items;  // Array elements, Structure fields

  static RPScriptValue Null(Kind kind) {
    RPScriptValue v;
    v.kind = kind;
    v.null = true;
    return v;
  }
  // The integer of the kinds that hold one; 0 for the others.
  std::int64_t IntegerValue() const {
    switch (kind) {
      case Integer: case UInteger: case Long: case ULong: case Boolean: case Char: case Enumerated: return integer;
      default: return 0;
    }
  }
  bool IsNumeric() const {
    switch (kind) {
      case Integer: case UInteger: case Long: case ULong: case Real: case Double: case Decimal: return true;
      default: return false;
    }
  }
};

// The error record of a failed step as the virtual machine builds it from
// a message id of its string table.
struct RPScriptError {
  std::int32_t messageId = 0;
  std::int32_t number = 0;     // the normalised number
  std::u16string argument;     // the message's "%s"
  std::u16string text;
  std::u16string windowMenu;
  std::u16string object;
  std::u16string script;
  std::uint32_t line = 0;
};

// The actions an "error" event may set.
inline constexpr std::int32_t RP_EXCEPTION_FAIL = 0;
inline constexpr std::int32_t RP_EXCEPTION_IGNORE = 1;
inline constexpr std::int32_t RP_EXCEPTION_SUBSTITUTE = 3;

class RPScriptHost {
 public:
  virtual ~RPScriptHost() = default;

  // The session of the run context of a built-in call.
  virtual ob_this* Session(ob_this* run) { (void)run; return nullptr; }
  // The next evaluated argument of the call; false when there is none.
  virtual bool NextArgument(ob_this* run, RPScriptValue* out) { (void)run; (void)out; return false; }
  // The receiver of the call (an rpobject), none when null.
  virtual void* Receiver(ob_this* run) { (void)run; return nullptr; }
  // The record an rpobject holds (its pointer field 1), none without one.
  virtual RPObjectStorage* Record(void* object) { (void)object; return nullptr; }
  // The system type of a script object and the engine handle under it.
  virtual std::uint16_t SystemType(void* object) { (void)object; return 0; }
  virtual void* UnderlyingObject(ob_this* session, void* object) { (void)session; (void)object; return nullptr; }
  // Sets the call's result.
  virtual void SetResult(ob_this* run, RPScriptValue&& value) { (void)run; (void)value; }
  // A new rpobject that holds the record; none when it cannot be made.
  virtual void* NewScriptObject(ob_this* session, RPObjectStorage* record) {
    (void)session; (void)record; return nullptr;
  }
  // Destroys the object when nothing refers to it; its reference count.
  virtual std::int32_t ReleaseIfUnreferenced(ob_this* session, void* object) {
    (void)session; (void)object; return 1;
  }

  // The error record of a message with the text as its "%s"; false when it
  // cannot be made.
  virtual bool BuildError(ob_this* run, std::int32_t messageId, const std::u16string& text, RPScriptError* out) {
    (void)run; (void)messageId; (void)text; (void)out; return false;
  }
  // Whether the script object has the "error" event with its signature.
  virtual bool HasErrorEvent(ob_this* session, void* scriptObject) { (void)session; (void)scriptObject; return false; }
  // Runs the event with the record; the action it set and its return value.
  // False when the call itself failed.
  virtual bool FireErrorEvent(ob_this* session, void* scriptObject, const RPScriptError& error,
                              std::int32_t* action, RPScriptValue* returnValue) {
    (void)session; (void)scriptObject; (void)error; (void)action; (void)returnValue; return false;
  }
  // Raises the record as an RPRuntimeError exception.
  virtual void RaiseError(ob_this* run, const RPScriptError& error) { (void)run; (void)error; }

  // Tells the session that a buffer is about to be sent to the
  // application server's result-set stream.
  virtual void ResultSetNotify(ob_this* session) { (void)session; }

  // The engine window of a script control (a Rowpane control, data store
  // or Rowpane child), none when it has none.
  virtual void* ControlWindow(ob_this* run, void* control) { (void)run; (void)control; return nullptr; }

  // The automation side of an OLE object's live control: its automation
  // object (none without one); a property of the control read into the
  // result (false when the control has no such property); a method call
  // with the call's arguments (0 when it failed).
  virtual void* ControlDispatch(void* control) { (void)control; return nullptr; }
  virtual bool ControlProperty(ob_this* run, void* control, const char16_t* name) {
    (void)run; (void)control; (void)name; return false;
  }
  virtual std::int32_t ControlInvoke(void* control, ob_this* session, std::uint32_t count) {
    (void)control; (void)session; (void)count; return 0;
  }
};

// Installs a host (none restores the default) and answers the previous one.
RPScriptHost* rpSetScriptHost(RPScriptHost* host);
RPScriptHost& rpScriptHost();
